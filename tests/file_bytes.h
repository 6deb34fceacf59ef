// A test file's bytes read and written whole. Read in one call: a byte-at-a-time read costs the sanitizer
// builds most of a test that checks every row's offset against its file.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace file_bytes {

inline std::vector<std::uint8_t> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    if (size <= 0) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

inline bool write_all(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline bool copy_file(const std::string& from, const std::string& to) {
    return write_all(to, read_all(from));
}

}  // namespace file_bytes
