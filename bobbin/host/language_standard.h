#pragma once

// The headers are C++20 (std::span, designated initialisers, three-way comparison). A host
// built to an older standard is told so here, instead of by the first of many errors deep
// in them. MSVC states its standard in _MSVC_LANG unless /Zc:__cplusplus is given.
#if defined(_MSVC_LANG) && _MSVC_LANG > __cplusplus
#if _MSVC_LANG < 202002L
#error                                                                                                       \
    "the bobbin screen's headers need C++20: compile with /std:c++20 (the CMake package's targets ask for it)"
#endif
#elif __cplusplus < 202002L
#error                                                                                                       \
    "the bobbin screen's headers need C++20: compile with -std=c++20 (the CMake package's targets ask for it)"
#endif
