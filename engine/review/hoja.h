// hoja: the contact sheet and thumbnail pack of a project.
//
// Least form: the shot key that names a fragment's thumbnail and a shot row of the review table.
#pragma once

#include <string>

namespace vion::hoja {

// 16 lowercase hexadecimal digits: the start of the SHA-1 of "<path>|<start>|<end>", start and end with two
// decimals, so two fragments of a file that agree to the hundredth share it.
std::string clave(const std::string& video_file, double start, double end);

}  // namespace vion::hoja
