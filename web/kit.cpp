// The page's one module: every program of the kit, picked by the name it is
// started under, as a multi-call binary picks its command. The page starts
// a fresh instance for each run with that name as argv[0] ("PIXPACK.EXE").
#include <cctype>
#include <cstdio>
#include <cstring>

int kit_web_pixpack_main(int argc, char** argv);
int kit_web_huegrab_main(int argc, char** argv);
int kit_web_lookpic_main(int argc, char** argv);
int kit_web_huedesk_main(int argc, char** argv);
int kit_web_ggrmap_main(int argc, char** argv);
int kit_web_modex_demo_main(int argc, char** argv);

namespace {

struct Program {
    const char* name;
    int (*main)(int, char**);
};

const Program programs[] = {
    {"pixpack", kit_web_pixpack_main}, {"huegrab", kit_web_huegrab_main},
    {"lookpic", kit_web_lookpic_main}, {"huedesk", kit_web_huedesk_main},
    {"ggrmap", kit_web_ggrmap_main},   {"modex_demo", kit_web_modex_demo_main},
};

// "C:\KIT\PIXPACK.EXE" or "pixpack" -> whether it names `program`.
bool names(const char* path, const char* program) {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':')
            base = p + 1;
    size_t length = std::strlen(program);
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(base[i])) != program[i])
            return false;
    const char* rest = base + length;
    return *rest == 0 || (std::strlen(rest) == 4 && rest[0] == '.' &&
                          (std::strcmp(rest + 1, "EXE") == 0 || std::strcmp(rest + 1, "exe") == 0));
}

} // namespace

int main(int argc, char** argv) {
    const char* name = argc > 0 && argv[0] ? argv[0] : "";
    for (const Program& program : programs)
        if (names(name, program.name))
            return program.main(argc, argv);
    std::fprintf(stderr, "%s: not a program of the kit\n", name);
    return 1;
}
