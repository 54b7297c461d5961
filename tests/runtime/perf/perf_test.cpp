// PerfProxy over the probe double "timeprobe.dll" (which records every call), the cipher
// bridge over the "sealbox" doubles and usage consent.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>

#include <cstdlib>
#include <filesystem>

#include "runtime/cache/cache.h"
#include "runtime/core/cor.h"
#include "runtime/perf/infocollect.h"
#include "runtime/perf/perfproxy.h"
#include "runtime/perf/sealbox.h"
#include "runtime/settings/settings.h"
#include "tests/common/fresh_machine.h"
#include "tests/common/office.h"

namespace {

// Linux lists the path of each mapped file in this table, so a library shows up by name as long as
// it is loaded. The match is a plain substring, so pass a name that no other mapped path contains.
bool loaded(const char* file)
{
    return testenv::readFile("/proc/self/maps").find(file) != std::string::npos;
}

// A folder holding the probe double, and the log it records into.
struct ProbeFolder {
    // The log lives in a folder apart from the library, and both members are initialised before
    // the constructor body uses them.
    std::string dir = testenv::makeTempDir("probe");
    std::string log = testenv::makeTempDir("probe-log") + "/calls";
    ProbeFolder()
    {
        std::filesystem::copy_file(DOUBLE_TIMEPROBE, dir + "/timeprobe.dll");
        // The variable must be set before the probe records its first call. Child processes
        // inherit it, which is how the command line test reads the log of a separate host process.
        setenv("TIMEPROBE_LOG", log.c_str(), 1);
    }
    // Reads the log afresh on each call. Tests in which the probe stays off compare the result
    // with an empty text, as no log is written then.
    std::string calls() const { return testenv::readFile(log); }
};

// The enable text goes in unquoted, so the caller picks the registry type with it, as in
// dword:00000001; the folder is quoted here.
void probeSwitch(const std::string& enable, const std::string& dir)
{
    runtimetest::importRegistry("[HKEY_CURRENT_USER\\SOFTWARE\\Tavrin\\Office\\6.0\\plugins\\timeprobe]\n\"enable\"="
                                + enable + "\n\"dir\"=\"" + dir + "\"\n");
}

// Overwriting is allowed so that the file can be replaced when the office directory already holds
// one.
void placeSealbox(const char* file)
{
    std::filesystem::copy_file(file, runtimetest::officeDir() + "/libsealbox.so",
                               std::filesystem::copy_options::overwrite_existing);
}

} // namespace

TEST(PerfProbe, OffWithoutSwitchOrRegistryValue)
{
    ProbeFolder probe;
    // A loadable probe lies next to the library as well, so its staying out of the process is due
    // to the missing switch and not to a missing file.
    std::filesystem::copy_file(DOUBLE_TIMEPROBE, runtimetest::officeDir() + "/timeprobe.dll");
    PerfProxy::PerfEnvInitImpl(nullptr);
    PerfProxy::PerfEnvInitImpl(L"");
    EXPECT_FALSE(PerfProxy::g_timeProbeEnabled);
    EXPECT_EQ(PerfProxy::TimeProbeGetBeginPerfCount(), 0);
    wchar_t buffer[64] = L"x";
    EXPECT_EQ(PerfProxy::PerfEnvGetLogFilePath(buffer, 64), 0);
    PerfProxy::PerfLogBegin(1, 2, 3);
    // While the probe is off no label is registered, and both ids stay 0.
    const PerfProxy::KEnvState state("label", "");
    EXPECT_EQ(state.first(), 0);
    EXPECT_EQ(state.second(), 0);
    // Stopping without a start, even twice, must neither load the library nor record a call.
    PerfProxy::PerfEnvTermImpl();
    PerfProxy::PerfEnvTermImpl();
    EXPECT_FALSE(loaded("timeprobe.dll"));
    EXPECT_EQ(probe.calls(), "");
}

TEST(PerfProbe, RegistryValueZeroKeepsItOff)
{
    ProbeFolder probe;
    // The folder is a valid one, so the value 0 alone decides that nothing is loaded.
    probeSwitch("dword:00000000", probe.dir);
    PerfProxy::PerfEnvInitImpl(nullptr);
    EXPECT_FALSE(PerfProxy::g_timeProbeEnabled);
    EXPECT_FALSE(loaded("timeprobe.dll"));
}

TEST(PerfProbe, RegistrySwitchLoadsForwardsAndCountsUses)
{
    ProbeFolder probe;
    probeSwitch("dword:00000001", probe.dir);
    // With no command line given, the switch and the folder come from the registry value set
    // above.
    PerfProxy::PerfEnvInitImpl(nullptr);
    ASSERT_TRUE(PerfProxy::g_timeProbeEnabled);
    EXPECT_TRUE(loaded("timeprobe.dll"));
    PerfProxy::PerfEnvInitImpl(nullptr); // counted only

    PerfProxy::PerfLogBegin(7, 8, 65535);
    PerfProxy::PerfLogEnd(9, 10, 11);
    uint16_t a = 21, b = 22;
    // The ids are passed by pointer; the log shows the values behind them, as in *21, and prints
    // null for a null pointer, so both forms are checked to arrive unchanged.
    PerfProxy::PerfLogBegin2(5, "one", "two", &a, &b);
    PerfProxy::PerfLogEnd2(6, "three", nullptr, nullptr, &b);
    PerfProxy::PerfStubBegin("stub", 12);
    PerfProxy::PerfStubEnd("stub", 13);
    EXPECT_EQ(PerfProxy::TimeProbeGetBeginPerfCount(), 1234567890123LL);
    wchar_t buffer[64] = {};
    // The result is the length without the terminator: /probe/perf.log has 15 characters. The log
    // entry shows that the buffer size of 64 was passed through.
    EXPECT_EQ(PerfProxy::PerfEnvGetLogFilePath(buffer, 64), 15);
    EXPECT_STREQ(buffer, L"/probe/perf.log");
    // Building the state registers the two labels in order, and the probe hands out 100 and 101.
    // The scopes below reuse these ids without registering again.
    const PerfProxy::KEnvState state("first", "second");
    EXPECT_EQ(state.first(), 100);
    EXPECT_EQ(state.second(), 101);
    {
        // The scope records a begin when it is built and the matching end when the block closes,
        // both with the ids of the state.
        const PerfProxy::KPerfScope scope(state);
    }

    // Two starts need two stops: this one lowers the count, and the next one stops the probe.
    PerfProxy::PerfEnvTermImpl();
    EXPECT_TRUE(PerfProxy::g_timeProbeEnabled) << "one use is left";
    PerfProxy::PerfEnvTermImpl();
    EXPECT_FALSE(PerfProxy::g_timeProbeEnabled);
    {
        const PerfProxy::KPerfScope scope(state); // probe stopped: nothing recorded
    }
    // The log is compared whole, so order and number count: two starts and two stops leave a
    // single TimeProbeInit and a single TimeProbeTerm, and the scope opened after the stop leaves
    // no line.
    EXPECT_EQ(probe.calls(),
              "TimeProbeInit\n"
              "PerfLogBegin 7 8 65535\n"
              "PerfLogEnd 9 10 11\n"
              "PerfLogBegin2 5 \"one\" \"two\" *21 *22\n"
              "PerfLogEnd2 6 \"three\" null null *22\n"
              "PerfStubBegin \"stub\" 12\n"
              "PerfStubEnd \"stub\" 13\n"
              "TimeProbeGetBeginPerfCount\n"
              "TimeProbeGetLogFilePath 64\n"
              "AddToStrTable \"first\" 100\n"
              "AddToStrTable \"second\" 101\n"
              "PerfLogBegin 1 100 101\n"
              "PerfLogEnd 1 100 101\n"
              "TimeProbeTerm\n");
}

TEST(PerfProbe, ForcedStopWhateverTheCount)
{
    ProbeFolder probe;
    probeSwitch("dword:00000001", probe.dir);
    PerfProxy::PerfEnvInitImpl(nullptr);
    PerfProxy::PerfEnvInitImpl(nullptr);
    // Two uses are open at this point. The forced stop does not wait for them and reaches the
    // library as TimeProbeTermForce followed by TimeProbeTerm.
    PerfProxy::PerfEnvTermForce();
    EXPECT_FALSE(PerfProxy::g_timeProbeEnabled);
    EXPECT_EQ(probe.calls(), "TimeProbeInit\nTimeProbeTermForce\nTimeProbeTerm\n");
}

TEST(PerfProbe, CommandLineSwitchWithEmptyFolderLooksNextToTheLibrary)
{
    ProbeFolder probe;
    // This copy serves the run with an empty folder argument; the second run names the probe
    // folder instead.
    std::filesystem::copy_file(DOUBLE_TIMEPROBE, runtimetest::officeDir() + "/timeprobe.dll");
    // One start of the host: its arguments (folder first, then the switch), the text it must print
    // and the calls the probe must have logged.
    struct Run {
        QStringList args;
        const char* out;
        const char* calls;
    };
    // The last two rows stay off for different reasons: the switch is compared with case, so
    // -timeprobe is not recognised, and a folder without the library leaves nothing to load.
    const Run runs[] = {
        {{"", "-TimeProbe"}, "enabled 1\nafter stop 0\n", "TimeProbeInit\nPerfLogBegin 3 4 5\nTimeProbeTerm\n"},
        {{QString::fromStdString(probe.dir), "-TimeProbe"}, "enabled 1\nafter stop 0\n",
         "TimeProbeInit\nPerfLogBegin 3 4 5\nTimeProbeTerm\n"},
        {{"", "-timeprobe"}, "enabled 0\nafter stop 0\n", ""},
        {{"/no/such/dir", "-TimeProbe"}, "enabled 0\nafter stop 0\n", ""},
    };
    for (const Run& r : runs) {
        // The log is removed before each run so that it holds the calls of that run alone;
        // removing a file that does not exist is no error.
        std::filesystem::remove(probe.log);
        QProcess host;
        // Each row runs in a new process, so that no probe loaded or counted by an earlier row can
        // affect it.
        host.start(PROBE_HOST, r.args);
        ASSERT_TRUE(host.waitForFinished(30000));
        EXPECT_EQ(host.exitCode(), 0);
        EXPECT_EQ(host.readAllStandardOutput().toStdString(), r.out) << r.args.join(' ').toStdString();
        EXPECT_EQ(probe.calls(), r.calls) << r.args.join(' ').toStdString();
    }
}

TEST(SealBox, MissingLibraryIsTriedAgainUntilBound)
{
    QByteArray bytes("abc");
    // A FIFO in the library's place is no library (a loader reading it would wait for ever).
    const std::string lib = runtimetest::officeDir() + "/libsealbox.so";
    // The write end is never opened, so if the bridge tried to read this file the test would hang
    // instead of failing.
    ASSERT_EQ(::mkfifo(lib.c_str(), 0600), 0);
    EXPECT_FALSE(cor::sealbox::IsLoaded());
    ::unlink(lib.c_str());
    // Same answer with nothing at the path. Neither failed attempt may be remembered, because the
    // library placed further down must still be found.
    EXPECT_FALSE(cor::sealbox::IsLoaded());
    // A call that fails must leave the buffer as it was, so the caller still has its data.
    EXPECT_FALSE(cor::sealbox::Encode("k", bytes));
    EXPECT_EQ(bytes, "abc");
    // From here on the library can be bound; the round trip through Encode and Decode has to bring
    // back the same three bytes.
    placeSealbox(DOUBLE_SEALBOX);
    EXPECT_TRUE(cor::sealbox::IsLoaded());
    ASSERT_TRUE(cor::sealbox::Encode("k", bytes));
    EXPECT_NE(bytes, "abc");
    ASSERT_TRUE(cor::sealbox::Decode("k", bytes));
    EXPECT_EQ(bytes, "abc");
    EXPECT_FALSE(cor::sealbox::Encode("", bytes)) << "the library's own answer";
    QByteArray reply;
    EXPECT_FALSE(cor::sealbox::VerifyPasswd("wrong", reply));
    EXPECT_TRUE(cor::sealbox::VerifyPasswd("open sesame", reply));
    EXPECT_EQ(reply, "ok");
}

class SealBoxBroken : public ::testing::TestWithParam<const char*> {};

// Each of these doubles is placed as the library, but the bridge must not count it as loaded, and
// so every operation is refused.
TEST_P(SealBoxBroken, EveryCallFails)
{
    placeSealbox(GetParam());
    QByteArray bytes("abc");
    EXPECT_FALSE(cor::sealbox::IsLoaded());
    EXPECT_FALSE(cor::sealbox::Encode("k", bytes));
    EXPECT_FALSE(cor::sealbox::Decode("k", bytes));
    // The working double accepts this password in the test above, so the refusal comes from the
    // broken library. The reply goes into the same buffer, which lets the last check cover all
    // three calls.
    EXPECT_FALSE(cor::sealbox::VerifyPasswd("open sesame", bytes));
    EXPECT_EQ(bytes, "abc");
}

INSTANTIATE_TEST_SUITE_P(Doubles, SealBoxBroken, ::testing::Values(DOUBLE_SEALBOX_NODECODE, DOUBLE_SEALBOX_FAILING), [](const auto& row) { return "row" + std::to_string(row.index); });

namespace {

const char kConsentKey[] = "Software\\Tavrin\\Office\\6.0\\Common\\UserInfo";

// No default is given, so an absent value comes back as an invalid variant and a test can tell
// consent that was not stored from a stored 0.
QVariant storedConsent(const char* key = kConsentKey)
{
    return cor::settings::queryValue(QSettings::UserScope, key, "ACUPI");
}

} // namespace

TEST(Consent, TypesFollowTheOverallConsent)
{
    runtimetest::initSuite();
    EXPECT_FALSE(cor::infocollect::isEnabled(0)) << "no stored consent";
    // Type 3 is switched on while the overall consent, type 0, is still off; the call is accepted
    // but has no visible effect yet.
    cor::infocollect::setEnabled(true, 3);
    EXPECT_FALSE(cor::infocollect::isEnabled(3)) << "type 0 is off";
    EXPECT_FALSE(storedConsent().isValid()) << "only type 0 is stored";
    cor::infocollect::setEnabled(true, 0);
    EXPECT_EQ(storedConsent().toInt(), 1);
    // The setting made earlier for type 3 was kept in this process and takes effect as soon as
    // type 0 is on, without being set again.
    EXPECT_TRUE(cor::infocollect::isEnabled(3));
    EXPECT_FALSE(cor::infocollect::isEnabled(4)) << "a type nobody set is off";
    // The global switch outranks the stored consent: ACUPI is still 1, yet both types answer false
    // from here on.
    runtimetest::importRegistry("[HKEY_CURRENT_USER\\Software\\Tavrin\\Office\\6.0\\Common]\n"
                                "\"disableGlobalInfoCollect\"=\"1\"\n");
    EXPECT_FALSE(cor::infocollect::isEnabled(3)) << "disabled globally";
    EXPECT_FALSE(cor::infocollect::isEnabled(0));
}

TEST(Consent, SwitchingOffWritesZero)
{
    runtimetest::initSuite();
    // Consent is stored as given first, so the false answer further down must come from
    // setEnabled() and not from an empty registry.
    runtimetest::importRegistry(std::string("[HKEY_CURRENT_USER\\") + kConsentKey + "]\n\"ACUPI\"=dword:00000001\n");
    EXPECT_TRUE(cor::infocollect::isEnabled(0));
    cor::infocollect::setEnabled(false, 0);
    EXPECT_EQ(storedConsent().toInt(), 0);
    EXPECT_FALSE(cor::infocollect::isEnabled(0));
    // With consent off, both collecting calls must return normally and leave the stored consent as
    // it is.
    cor::infocollect::collectView("a", "b");
    cor::infocollect::collectEventEx("a", "b", "c", "d", {{"k", "v"}}, 1);
    EXPECT_EQ(storedConsent().toInt(), 0) << "collecting records nothing";
}

TEST(Consent, PdfStandAloneKeepsItsOwnConsent)
{
    runtimetest::initSuite();
    // This entry moves the consent to the PDF branch of the registry, where the next line stores a
    // 1.
    runtimetest::writeOem({{"Support", "OrrinPDFStandalone", "true"}});
    runtimetest::importRegistry("[HKEY_CURRENT_USER\\Software\\Tavrin\\PDF\\Common\\UserInfo]\n\"ACUPI\"=dword:00000001\n");
    EXPECT_TRUE(cor::infocollect::isEnabled(0));
    cor::infocollect::setEnabled(false, 0);
    EXPECT_EQ(storedConsent("Software\\Tavrin\\PDF\\Common\\UserInfo").toInt(), 0);
    // The usual key must stay absent: switching off wrote to the PDF branch and did not touch the
    // shared one.
    EXPECT_FALSE(storedConsent().isValid());
}

namespace {

// A cache source with a fixed id that reports no change, so nothing in the source itself calls for
// the value stored by the test to be dropped before it is read back.
class ProbeSource : public KCacheSource {
public:
    bool isChanged() const override { return false; }
    unsigned int id() const override { return 77; }
};

} // namespace

TEST(PerfProbe, CacheLookupsTimeThemselves)
{
    runtimetest::initSuite();
    ProbeFolder probe;
    probeSwitch("dword:00000001", probe.dir);
    // The probe has to run before the first cache call: labels get their ids on the first run of
    // an operation, and a state built while the probe is off holds zeros.
    PerfProxy::PerfEnvInitImpl(nullptr);
    ASSERT_TRUE(PerfProxy::g_timeProbeEnabled);
    const ProbeSource source;
    ASSERT_TRUE(cor::cache::setValue(source, "k", 5));
    EXPECT_EQ(cor::cache::value(source, "k").toInt(), 5);
    PerfProxy::PerfEnvTermImpl();
    const std::string calls = probe.calls();
    // Each label gets its id on the operation's first run; entry and exit carry the same ids.
    for (const char* label : {"KCacheService::engine", "KCacheService::value", "KCacheEngine::fetch"}) {
        // The prefix of the log line that registers this label; what follows it, up to the line
        // end, is the id the probe gave out.
        const std::string add = std::string("AddToStrTable \"") + label + "\" ";
        const size_t at = calls.find(add);
        ASSERT_NE(at, std::string::npos) << label << "\n" << calls;
        // The length is the distance from the match to the line end, less the prefix, which leaves
        // the digits of the id alone.
        const std::string id = calls.substr(at + add.size(), calls.find('\n', at) - at - add.size());
        // The operations use an empty second label. Its log prefix is 17 characters long (13 for
        // the name, a blank, two quotes, a blank), and the ids have three digits since the probe
        // counts from 100.
        const std::string empty = calls.substr(calls.find("AddToStrTable \"\" ") + 17, 3);
        EXPECT_NE(calls.find("PerfLogBegin 1 " + id + " " + empty), std::string::npos) << label << "\n" << calls;
        EXPECT_NE(calls.find("PerfLogEnd 1 " + id + " " + empty), std::string::npos) << label << "\n" << calls;
    }
}
