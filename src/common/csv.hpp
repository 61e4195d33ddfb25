#pragma once
// Comma-separated files as spreadsheet programs read them: CR LF line ends, fields quoted only
// when they must be.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace plovex {

// One CSV field: quoted when it holds a comma, a double quotation mark, CR or LF.
std::string csv_field(const std::string& value);

// Writes records to a file, each write checked.
class CsvWriter {
  public:
    explicit CsvWriter(const std::filesystem::path& target) {
        if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
        out_.open(target, std::ios::binary | std::ios::trunc);
        if (!out_) throw std::runtime_error("Could not open '" + target.string() + "' for writing");
        target_ = target.string();
    }
    void record(const std::vector<std::string>& fields) {
        std::string line;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) line += ',';
            line += csv_field(fields[i]);
        }
        line += "\r\n";
        out_ << line;
        if (!out_) throw std::runtime_error("Could not write to '" + target_ + "'");
    }
    void finish() {
        out_.flush();
        if (!out_) throw std::runtime_error("Could not write to '" + target_ + "'");
    }

  private:
    std::ofstream out_;
    std::string target_;
};

}  // namespace plovex
