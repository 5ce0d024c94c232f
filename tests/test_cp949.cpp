#include <gtest/gtest.h>

#include <string>

#include "platform/cp949.h"

// Bytes that name no character come out as one replacement each, and the
// conversion ends at the end of its input whatever the converter reports.
TEST(Cp949, BadBytesBecomeReplacements) {
    struct Case {
        std::string in;
        std::u32string want;
    } cases[] = {
        {"A\xB0\xA1" "B", U"A\uAC00B"},       // a valid pair between letters
        {"\xA2\xE8", U"\uFFFD"},              // an unassigned pair as the last bytes
        {"\xA2\xE8x", U"\uFFFDx"},            // ... and with text after it
        {"x\xB0", U"x\uFFFD"},                // a lead byte cut off at the end
        {"\x80", U"\uFFFD"},                  // a byte that is never a lead
        {"\xB0 A", U"\uFFFD A"},             // a lead byte before a byte that is no trail
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(Cp949ToUtf32(c.in), c.want);
    }
}
