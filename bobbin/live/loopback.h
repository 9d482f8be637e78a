#pragma once

// Whether a host named in an address is this machine's loopback: a listening panel and a
// broker address ask it alike, so it stands below both and links no server.

#include <bobbin/host/language_standard.h>

#include <string_view>

namespace live {

// 127.0.0.0/8, ::1 and the name localhost.
bool isLoopback(std::string_view host);

}
