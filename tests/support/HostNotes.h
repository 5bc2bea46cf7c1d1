#pragma once
// The texts of the host notes a component sent, as a tidewell::Recorder caught them.
//
//   tidewell::Recorder rec;
//   ...
//   EXPECT_EQ(e2e::faults(rec), std::vector<std::string>{"no valid node file found in directory d"});
//   EXPECT_TRUE(e2e::noteTexts(rec, "caution").empty());

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tidewell/Tidewell.h"

namespace e2e {

// The texts of the notes of one type ("fault", "caution", "phase", ...), in the order sent.
inline std::vector<std::string> noteTexts(const std::vector<tidewell::Note>& notes, const std::string& type)
{
    std::vector<std::string> texts;
    for (const auto& n : notes)
        if (n.type == type)
            texts.push_back(n.text);
    return texts;
}

inline std::vector<std::string> noteTexts(const tidewell::Recorder& rec, const std::string& type)
{
    return noteTexts(rec.notes(), type);
}

// The texts of the fault notes; every fault must be of kind 2 (an error).
inline std::vector<std::string> faults(const tidewell::Recorder& rec)
{
    for (const auto& n : rec.notes()) {
        if (n.type == "fault") {
            EXPECT_EQ(n.kind, 2);
        }
    }
    return noteTexts(rec, "fault");
}

} // namespace e2e
