// Value-parameterised test suites: rows that share one fixture, made once, and each row's name as a test
// case's.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

// A suite whose rows share one fixture, made by `make` the first time a row of the suite runs in a test
// program (so once per shard) and dropped after the suite's last row.
template <typename Row, typename Made, void (*make)(Made*)>
class made_once : public ::testing::TestWithParam<Row> {
  protected:
    static void TearDownTestSuite() { made_.reset(); }
    void SetUp() override {
        if (made_) return;
        auto made = std::make_unique<Made>();
        ASSERT_NO_FATAL_FAILURE(make(made.get()));
        made_ = std::move(made);
    }
    static std::unique_ptr<Made> made_;
};
template <typename Row, typename Made, void (*make)(Made*)>
std::unique_ptr<Made> made_once<Row, Made, make>::made_;

// Words as a test case's name: every character but a letter or a digit made an underscore.
inline std::string case_name_of(std::string words) {
    for (char& ch : words)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return words;
}

// Names each row of a suite by its `name`.
struct by_row_name {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return case_name_of(info.param.name);
    }
};
