#pragma once

// The build links each resource file in as an object whose begin and end
// symbols bracket its bytes: kestrune_res_<name>_begin / _end. KESTRUNE_BLOB
// makes an embedded::Blob of one (include EmbeddedResources.h first).

#include <cstddef>

#define KESTRUNE_DECLARE_RESOURCE(name)                  \
    extern "C" const char kestrune_res_##name##_begin[]; \
    extern "C" const char kestrune_res_##name##_end[];

#define KESTRUNE_BLOB(name) \
    embedded::Blob { kestrune_res_##name##_begin, static_cast<std::size_t> (kestrune_res_##name##_end - kestrune_res_##name##_begin) }
