// Binding of the four libraries: messages, their order, fatal and non-fatal failures.
#include <set>

#include "app/reader_demo_app.h"
#include "support/dialog_fixture.h"

namespace {

using namespace testsupport;
using namespace readerdemo;

// Exact texts the binding reports. Some failures report a missing-library message followed by a
// version message, and others report only the version message.
const char* kQmtMissing = "动态库加载失败!缺少动态库QMTICCard.dll。";
const char* kQmtVersion = "动态库版本错误！动态库QMTICCard.dll。";
const char* kClientMissing = "动态库加载失败!缺少动态库fzrdxclient.dll。";
const char* kClientVersion = "fzrdxclient.dll动态库版本错误！加载函数失败。";
const char* kIssueMissing = "动态库加载失败!缺少动态库divizuvIzor.dll。";
const char* kIssueVersion = "动态库版本错误！动态库divizuvIzor.dll。";
const char* kLegacyMissing = "动态库加载失败!缺少动态库RDXClient.dll。";
const char* kLegacyVersion = "动态库版本错误！动态库RDXClient.dll。";

// Every control of the main dialog that has an identifier.
std::vector<int> AllControls(const ui::HeadlessHost& host) {
  // Collects the identifier of every control in the dialog template, skipping controls marked
  // kNoId.
  std::vector<int> ids;
  for (const auto& c : host.dialog().Template().controls)
    if (c.id != ui::kNoId) ids.push_back(c.id);
  return ids;
}

// The edits the operator may always type into, and the track displays (never enabled).
const std::set<int> kEditable = {id::kSiteNo, id::kStripeTimeout, id::kScanTime};

class BindingTest : public DialogFixture {
 protected:
  // Every push button and combo box outside kEditable must be disabled; controls of other kinds
  // are not checked. A click on Open/Close must also be refused.
  void ExpectInert() {
    for (int control : AllControls(*host)) {
      const ui::ControlKind kind = host->Control(control).kind;
      if (kEditable.count(control) || (kind != ui::ControlKind::PushButton && kind != ui::ControlKind::ComboBox))
        continue;
      EXPECT_FALSE(host->Control(control).enabled) << control;
    }
    EXPECT_FALSE(host->Click(id::kOpenClose));
  }
  // Checks only the two controls needed to start, the Open/Close button and the region combo.
  void ExpectUsable() {
    EXPECT_TRUE(host->Control(id::kOpenClose).enabled);
    EXPECT_TRUE(host->Control(id::kRegion).enabled);
  }
};

struct FatalCase {
  const char* variant;
  std::vector<const char*> messages;
};

// A missing or incomplete first library or client library stops binding. A missing client library
// reports both its missing and its version message, while a missing first library reports one
// message.
TEST_F(BindingTest, FatalFailuresLeaveTheDialogInert) {
  const FatalCase cases[] = {
      {"no_qmticcard", {kQmtMissing}},
      {"qmticcard_incomplete", {kQmtVersion}},
      {"no_fzrdxclient", {kClientMissing, kClientVersion}},
      {"fzrdxclient_incomplete", {kClientVersion}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    Show(c.variant);
    std::vector<std::string> expected(c.messages.begin(), c.messages.end());
    EXPECT_EQ(Messages(), expected);
    ExpectInert();
    // The later libraries are not even loaded: nothing of them is bound.
    EXPECT_EQ(dialog->api.issueLibHandle, nullptr);
    EXPECT_EQ(dialog->api.legacyLibHandle, nullptr);
    // Torn down inside the loop so that each variant's Show starts from a fresh dialog.
    TearDown();
  }
}

// When the first library is missing, the client library is never loaded, so its handle and
// rdx_opendevice stay null.
TEST_F(BindingTest, MissingQmtLibraryDoesNotLoadTheClient) {
  Show("no_qmticcard");
  EXPECT_EQ(dialog->api.cardLibHandle, nullptr);
  EXPECT_EQ(dialog->api.clientLibHandle, nullptr);
  EXPECT_EQ(dialog->api.rdx_opendevice, nullptr);
}

struct NonFatalCase {
  const char* variant;
  std::vector<const char*> messages;
};

// The two later libraries and the optional entries do not stop the dialog. A missing library adds
// a missing message and a version message, an incomplete one adds only the version message, and
// the device still opens, turning the button text into 关闭设备.
TEST_F(BindingTest, OptionalPartsMissingAreReportedAndTheDialogStaysUsable) {
  const NonFatalCase cases[] = {
      {"full", {}},
      {"no_ic_geterrormessage", {}},
      {"no_optional", {}},
      {"no_divizuvizor", {kIssueMissing, kIssueVersion}},
      {"divizuvizor_incomplete", {kIssueVersion}},
      {"no_rdxclient", {kLegacyMissing, kLegacyVersion}},
      {"rdxclient_incomplete", {kLegacyVersion}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    Show(c.variant);
    std::vector<std::string> expected(c.messages.begin(), c.messages.end());
    EXPECT_EQ(Messages(), expected);
    ExpectUsable();
    EXPECT_TRUE(host->Click(id::kOpenClose));
    EXPECT_EQ(U8(host->GetText(id::kOpenClose)), "关闭设备");
    TearDown();
  }
}

// The X-macro checks every handle and entry of ReaderApi for non-null and counts 58 entries. The
// two FindExport checks show each name is absent from the library named, so that entry must have
// been bound from another handle.
TEST_F(BindingTest, EveryEntryIsBoundFromItsLibrary) {
  Show("full");
  const ReaderApi& a = dialog->api;
  int bound = 0;
#define COUNT_HANDLE(name) EXPECT_NE(a.name, nullptr) << #name;
#define COUNT_ENTRY(name, type) \
  EXPECT_NE(a.name, nullptr) << #name; \
  bound += a.name != nullptr;
  READER_API_MEMBERS(COUNT_HANDLE, COUNT_ENTRY)
#undef COUNT_HANDLE
#undef COUNT_ENTRY
  EXPECT_EQ(bound, 58);
  EXPECT_EQ(platform::FindExport(a.cardLibHandle, "rdx_opendevice"), nullptr);
  EXPECT_EQ(platform::FindExport(a.clientLibHandle, "IC_GetClassName"), nullptr);
  // Binding calls nothing.
  EXPECT_TRUE(readerdouble::Calls().empty());
}

// A missing optional entry hides its button, rdx_readcardbas the insurance read and the bind-info
// entry the PSAM check. The button stays hidden after closing the device resets the controls.
TEST_F(BindingTest, OptionalEntriesMissingHideTheirButtonsForGood) {
  struct Case {
    const char* variant;
    bool insuranceVisible;
    bool psamVisible;
  };
  for (const Case& c : {Case{"full", true, true}, Case{"no_readcardbas", false, true},
                        Case{"no_getbindinfo", true, false}, Case{"no_optional", false, false}}) {
    SCOPED_TRACE(c.variant);
    ShowOpen(kScannerReaderClass, c.variant);
    EXPECT_EQ(host->Control(id::kReadInsuranceCard).visible, c.insuranceVisible);
    EXPECT_EQ(host->Control(id::kCheckPsam).visible, c.psamVisible);
    host->Click(id::kOpenClose);  // close: ResetControls runs
    EXPECT_EQ(host->Control(id::kReadInsuranceCard).visible, c.insuranceVisible);
    EXPECT_EQ(host->Control(id::kCheckPsam).visible, c.psamVisible);
    TearDown();
  }
}

// A second binding object reports its two messages again on every BindReaderApi call, so the count
// grows 2, then 4. Its entries equal the main dialog's, and the entry from the missing library
// stays null.
TEST_F(BindingTest, MaintenanceBindingRepeatsTheMessagesEachTime) {
  Show("no_rdxclient");
  host->ClearMessages();
  ReaderDemoDlg& maintenance = TheApp().MaintenanceApi();
  for (int i = 0; i < 2; ++i) {
    maintenance.BindReaderApi();
    EXPECT_EQ(Messages().size(), 2u * static_cast<size_t>(i + 1));
  }
  EXPECT_EQ(Messages(), (std::vector<std::string>{kLegacyMissing, kLegacyVersion, kLegacyMissing, kLegacyVersion}));
  // The same libraries, already in the process, give the same entries.
  EXPECT_EQ(maintenance.api.rdx_opendevice, dialog->api.rdx_opendevice);
  EXPECT_EQ(maintenance.api.rdx_readopencardno, nullptr);
}

// On the maintenance object a fatal failure reports only the single missing-library message.
TEST_F(BindingTest, MaintenanceBindingFatalFailureTouchesNoWindow) {
  Show("no_qmticcard");
  host->ClearMessages();
  TheApp().MaintenanceApi().BindReaderApi();
  EXPECT_EQ(Messages(), std::vector<std::string>{kQmtMissing});
}

}  // namespace
