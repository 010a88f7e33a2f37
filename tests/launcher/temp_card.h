// A fresh card folder (isos/, exec/, conf/, save/) under the temporary
// directory, made the working directory for one test.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <stdio.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/launcher.h"
#include "tests/support/fresh_handheld.h"

class TempCard : public FreshHandheld {
protected:
    void SetUp() override
    {
        FreshHandheld::SetUp();
        char pattern[] = "/tmp/korvalen-card-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        for (const char *dir : {"isos", "exec", "conf", "save"})
            std::filesystem::create_directory(root / dir);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(root);
    }

    void TearDown() override
    {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(root);
        FreshHandheld::TearDown();
    }

    // Writes a file under the card folder with exactly these bytes.
    void write_file(const std::string &path, const std::string &bytes)
    {
        std::ofstream out(root / path, std::ios::binary);
        out << bytes;
        ASSERT_TRUE(out.good()) << path;
    }

    std::string read_file(const std::string &path)
    {
        std::ifstream in(root / path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Buttons read in turn from the script; running out ends the process,
    // so that a screen waiting for more fails the test instead of hanging.
    void script(std::vector<uint32_t> words)
    {
        auto queue = std::make_shared<std::deque<uint32_t>>(words.begin(), words.end());
        sim::set_button_source([queue] {
            if (queue->empty()) {
                fprintf(stderr, "button script ran out\n");
                _exit(77);
            }
            uint32_t word = queue->front();
            queue->pop_front();
            return word;
        });
    }

    // The temporaries of save_options in conf/, of any process, by name.
    std::vector<std::string> temporaries()
    {
        std::vector<std::string> names;
        std::error_code code;
        for (const auto &item : std::filesystem::directory_iterator(root / "conf", code)) {
            std::string name = item.path().filename().string();
            if (name.rfind(".korvalen-", 0) == 0)
                names.push_back(name);
        }
        return names;
    }

    bool exists(const std::string &path) { return std::filesystem::exists(std::filesystem::symlink_status(root / path)); }

    std::filesystem::path root;
    std::filesystem::path previous;
};
