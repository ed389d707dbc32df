// A private folder of the fuzz target's process for the files it writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The folder, made at the first call and removed when the process ends.
const std::string& scratch_dir();
// Writes the bytes to the file of that name in the folder; answers its path.
std::string scratch_file(const std::string& name, const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
