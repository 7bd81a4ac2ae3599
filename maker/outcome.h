// The answer of a check that can say no: all is well, or what is wrong. The
// flag stands apart from the words, so that no empty text ever passes for
// success; [[nodiscard]], so that no answer is dropped unread.
#pragma once

#include <string>
#include <utility>

struct [[nodiscard]] outcome {
    bool ok = true;
    std::string why; // when not ok: what is wrong, for a message
};

inline outcome success()
{
    return {};
}

inline outcome failure(std::string why)
{
    return {false, std::move(why)};
}
