/*
 * Finds where the last part of a path begins and adds, cuts or replaces an extension only from
 * there on.
 */
#include "names.h"

// Where the last part of a path starts.
static size_t last_part(const std::string& name) {
    size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        return slash + 1;
    bool letter =
        !name.empty() && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    // "C:SUN" starts at 2.
    return letter && name.size() >= 2 && name[1] == ':' ? 2 : 0;
}

std::string add_default_ext(const std::string& name, const char* ext) {
    if (name.find('.', last_part(name)) != std::string::npos)
        return name;
    return name + ext;
}

std::string make_output_name(const std::string& arg, const char* ext) {
    // Cuts at the first dot, where replace_ext cuts at the last: "SUN.A.B" becomes "SUN.PGR" here
    // and "SUN.A.PGR" there.
    return arg.substr(0, arg.find('.', last_part(arg))) + ext;
}

std::string replace_ext(const std::string& name, const char* ext) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < last_part(name))
        return name + ext;
    return name.substr(0, dot) + ext;
}
