// `ondex edit` end to end with the real module on the headless desktop: a scripted session
// changes the settings, OK writes what `apply` writes with them, the next edit opens with
// them, and every way of cancelling writes nothing and exits 3.
#include <nlohmann/json.hpp>

#include <map>

#include "cli_harness.h"

using namespace cli_test;

namespace {

// Client points of the dialog's controls.
constexpr const char* kWavinessEdit = "272 130";
constexpr const char* kGlueCombo = "180 340";
constexpr const char* kFourthGlueRow = "180 398"; // the drop-down list opens below the combo
constexpr const char* kPreviewCentre = "615 192";
constexpr const char* kCancelButton = "688 511";

std::map<std::string, nlohmann::json> RecordedValues(const std::string& path) {
    const nlohmann::json action = nlohmann::json::parse(Slurp(path));
    std::map<std::string, nlohmann::json> values;
    for (const auto& entry : action["descriptor"]) values[entry["name"].get<std::string>()] = entry["value"];
    return values;
}

class HostEdit : public CliTest {
protected:
    // Cached settings live in a scratch folder of the test's own.
    Outcome Edit(std::vector<std::string> args, const std::string& script) {
        args.insert(args.begin(), "edit");
        return Run(args,
                   {"ONDEX_DESKTOP=headless", "ONDEX_DESKTOP_SCRIPT=" + script, "ONDEX_SCRATCH=" + Path("state")});
    }
};

} // namespace

TEST_F(HostEdit, OkWritesWhatApplyWritesAndTheNextEditStartsThere) {
    const std::string in = WriteScene("in.png", 300, 200);
    const std::string session = std::string("click ") + kWavinessEdit +
                                "; key End; key Backspace; key Backspace; key Backspace; type 77; wait 1100; click " +
                                kGlueCombo + "; click " + kFourthGlueRow + "; click " + kPreviewCentre + "; key Return";
    Outcome o = Edit({in, "out.png", "--record", "first.json"}, session);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "out.png\nfirst.json\n");
    auto values = RecordedValues(Path("first.json"));
    EXPECT_EQ(values["waviness"], 77);
    EXPECT_EQ(values["glue"], "GL04");
    EXPECT_NEAR(values["X center"].get<double>(), 0.5, 0.02);
    EXPECT_NEAR(values["Y center"].get<double>(), 0.5, 0.02);

    o = Run({"apply", in, "again.png", "--action", "first.json"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Slurp(Path("again.png")), Slurp(Path("out.png")));

    // OK straight away: the settings of the last OK, and the same picture.
    o = Edit({in, "second.png", "--record", "second.json"}, "key Return");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(RecordedValues(Path("second.json")), values);
    EXPECT_EQ(Slurp(Path("second.png")), Slurp(Path("out.png")));

    // --set still wins over them for this run.
    o = Edit({in, "third.png", "--record", "third.json", "--set", "horizon=20"}, "key Return");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(RecordedValues(Path("third.json"))["horizon"], 20);
}

TEST_F(HostEdit, EveryWayOfCancellingWritesNothing) {
    const std::string in = WriteScene("in.png", 120, 80);
    std::ofstream(Path("keep.png")) << "old contents";
    // The last case runs out of input: the dialog closes as cancelled rather than hang.
    const std::vector<std::string> scripts{"key Escape", "close", std::string("click ") + kCancelButton, "type 12"};
    for (const std::string& script : scripts) {
        const Outcome o = Edit({in, "keep.png", "--record", "rec.json"}, script);
        EXPECT_EQ(o.status, 3) << script << ": " << o.err;
        EXPECT_NE(o.err.find("keep.png: cancelled, nothing written"), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "") << script;
    }
    EXPECT_EQ(Slurp(Path("keep.png")), "old contents");
    EXPECT_FALSE(Exists(Path("rec.json")));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"in.png", "keep.png", "state"}));
}
