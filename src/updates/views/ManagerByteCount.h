#pragma once
#include <QString>

#include <cstdint>
#include <string>

// A file size for the reader, in decimal units as the system's file browser
// writes it ("1.5 MB"), with the number written as the interface language
// writes numbers ("1,5 MB" in Portuguese).
namespace ManagerByteCount {

QString text(std::int64_t bytes, const std::string& language);

}  // namespace ManagerByteCount
