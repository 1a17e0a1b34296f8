// A fresh directory of the test's own as the current directory, for tests
// that touch the working files; the test programs run their tests in
// parallel in one directory.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <random>
#include <string>

class in_work_dir : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::random_device seed;
        std::string name = std::string("unit_reader_") + info->test_suite_name() + "_" + info->name() + "_" +
                           std::to_string(seed());
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        previous_ = std::filesystem::current_path();
        dir_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

  private:
    std::filesystem::path previous_;
    std::filesystem::path dir_;
};
