#pragma once

#include <string>

// The AT-SPI2 interfaces the program serves, as D-Bus introspection data.
namespace atspi_interfaces
{
std::string xml();
} // namespace atspi_interfaces
