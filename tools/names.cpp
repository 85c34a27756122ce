#include "names.h"

std::string add_default_ext(const std::string& name, const char* ext) {
    if (name.find('.') != std::string::npos)
        return name;
    return name + ext;
}

std::string make_output_name(const std::string& arg, const char* ext) {
    return arg.substr(0, arg.find('.')) + ext;
}
