/*
 * Checks the call trace that the TRACE macros keep and the texts made from it. INNER and OUTER
 * build a chain of known shape, and a step passed to them looks at the trace, cuts a report or
 * throws while both frames are live. The expected line numbers come from __LINE__ at run time, so
 * moving the functions does not break the tests. A chain kept from an exception lasts until it is
 * forgotten, so tests that raise one clear it before they end.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/start_internal.h"
#include "platform.h"

namespace {

using texts = std::vector<std::string>;

std::string line_text(const char* procedure, int line) {
    return std::string(procedure) + " (line " + std::to_string(line) + ")";
}

// The formatter fills a plain buffer and returns the length it used, which then becomes the length
// of the string.
std::string cancel_report(bool own_line = false, std::size_t capacity = 4096) {
    std::string buffer(capacity, '\0');
    buffer.resize(format_cancel_report(buffer.data(), capacity, own_line, "\n"));
    return buffer;
}

int inner_line = 0;
int outer_line = 0;

void INNER(const std::function<void()>& step) {
    TRACE_PROC("INNER");
    // Names the line directly below, so nothing may be put between this line and TRACE_AT.
    inner_line = __LINE__ + 1;
    TRACE_AT();
    step();
}

void OUTER(const std::function<void()>& step) {
    TRACE_PROC("OUTER");
    outer_line = __LINE__ + 1;
    TRACE_AT();
    // The trace still shows the TRACE_AT line for OUTER, not the line of this call.
    INNER(step);
}

TEST(Trace, ChainIsInnermostFirstWithTheLastLine) {
    texts seen;
    std::string report;
    // The chain must be read inside the step, because both frames are gone once OUTER returns.
    OUTER([&] {
        seen = trace_chain();
        report = cancel_report();
    });
    EXPECT_EQ(seen, (texts{line_text("INNER", inner_line), line_text("OUTER", outer_line)}));
    EXPECT_EQ(report, "Cancelled at: " + line_text("INNER", inner_line) +
                          "\nCalled from: " + line_text("OUTER", outer_line) + "\n");
    EXPECT_EQ(trace_chain(), texts{});
}

// Without TRACE_AT the frame reports the line where TRACE_PROC stands.
TEST(Trace, EntryLineUntilAStepIsNamed) {
    texts seen;
    int entry = 0;
    [&] {
        entry = __LINE__ + 1;
        TRACE_PROC("ENTRY");
        seen = trace_chain();
    }();
    EXPECT_EQ(seen, texts{line_text("ENTRY", entry)});
}

void DEEP(int levels, std::vector<std::size_t>& sizes) {
    TRACE_PROC("DEEP");
    TRACE_AT();
    if (levels > 1) DEEP(levels - 1, sizes);
    // Runs after the deeper call has returned, so the sizes go from the innermost level outwards:
    // with 70 levels, sizes[i] is taken at depth 70 - i.
    sizes.push_back(trace_chain().size());
}

// The table holds 64 frames. At depth 70 six are counted but not stored; leaving must take those
// off first, or the size would already drop at sizes[1] instead of sizes[7].
TEST(Trace, DeeperThanTheTableKeepsTheOuterFramesAndCountsTheRest) {
    std::vector<std::size_t> sizes;
    DEEP(70, sizes);
    ASSERT_EQ(sizes.size(), 70u);
    EXPECT_EQ(sizes.front(), 64u);  // the innermost of 70
    EXPECT_EQ(sizes[6], 64u);       // depth 64 again
    EXPECT_EQ(sizes[7], 63u);       // leaving counted the unstored frames
    EXPECT_EQ(sizes.back(), 1u);
    EXPECT_EQ(trace_chain(), texts{});
    EXPECT_EQ(cancel_report(), "Cancelled at: (no traced procedure)\n");
}

TEST(Trace, CancelReportOnItsOwnLineAndCutToTheBuffer) {
    std::string report;
    std::string cut;
    OUTER([&] {
        report = cancel_report(true);
        cut = cancel_report(false, 20);
    });
    EXPECT_EQ(report.rfind("\nCancelled at: INNER (line ", 0), 0u);
    // The 20 characters end with the blank after INNER, so the whole capacity is text and no
    // terminator is counted.
    EXPECT_EQ(cut, std::string("Cancelled at: INNER (line ").substr(0, 20));
}

// The chain where an exception arose outlives the unwinding that empties the
// trace.
struct raised_row {
    const char* name;
    std::function<void()> step;
};

// Three of the four rows throw without raise_runtime_error, one of them from inside the library,
// and the chain must be known for these too.
TEST(RaisedChain, NamesWhereTheErrorArose) {
    const raised_row rows[] = {
        {"raise_runtime_error",
         [] {
             raise_runtime_error({"BASE", 1, "Test", "step", {}});
         }},
        {"plain throw of a report",
         [] {
             throw runtime_error_report{"BASE", 1, "Test", "step", {}};
         }},
        {"library exception", [] { (void)std::string("abc").substr(5); }},
        {"failed allocation", [] { throw std::bad_alloc(); }},
    };
    for (const raised_row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_ANY_THROW(OUTER(row.step));
        EXPECT_EQ(trace_chain(), texts{});
        EXPECT_EQ(raised_chain(), (texts{line_text("INNER", inner_line), line_text("OUTER", outer_line)}));
        // Keeps this row's chain from being taken for the next one's.
        forget_raised_chain();
        EXPECT_EQ(raised_chain(), texts{});
    }
}

// The lambda already runs inside INNER, so the handled error arises three frames deep. After the
// catch, TRACE_AT moves the line of the remaining INNER frame, and the chain must show two frames
// with that line.
TEST(RaisedChain, AnErrorCaughtInsideTheCodeLeavesNoChainBehind) {
    int caught_line = 0;
    texts after_catch;
    OUTER([&] {
        try {
            INNER([] { throw std::runtime_error("handled"); });
        } catch (const std::runtime_error&) {
        }
        caught_line = __LINE__ + 1;
        TRACE_AT();
        after_catch = raised_chain();
    });
    EXPECT_EQ(after_catch, (texts{line_text("INNER", caught_line), line_text("OUTER", outer_line)}));

    // A later error gets its own chain, not the one of the handled error.
    int raise_line = 0;
    EXPECT_ANY_THROW(OUTER([&] {
        try {
            INNER([] { throw std::runtime_error("handled"); });
        } catch (const std::runtime_error&) {
        }
        raise_line = __LINE__ + 1;
        TRACE_AT();
        raise_runtime_error({"BASE", 2, "Test", "later", {}});
    }));
    EXPECT_EQ(raised_chain(), (texts{line_text("INNER", raise_line), line_text("OUTER", outer_line)}));
    forget_raised_chain();
}

}  // namespace
