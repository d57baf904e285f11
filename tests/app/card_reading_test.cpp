// The seven social-security and health-card reads: what each passes to its entry, and the
// message it composes from what the library left, against the doubles and the simulator.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "simreader/sim/core.h"
#include "support/dialog_fixture.h"

namespace {

using namespace testsupport;
using namespace readerdemo;

// One read button: its entry, the first argument it passes, and the outputs that are
// buffers of the press's own rather than fields of the shared card result.
struct Read {
  int button;
  const char* entry;
  const char* location;  // "region" / "city" argument
  // Output names that must point outside the shared CardResult; every other output must be the
  // CardResult field of the same name.
  std::vector<std::string> localOutputs;
};

// The four social-security reads pass "3502" as their first argument and the three health reads
// pass "XM".
const std::vector<Read> kReads = {
    {id::kReadCardNo, "rdx_readopencardno_local", "3502", {}},
    {id::kReadCardInfo, "rdx_readopencardinfo_local", "3502", {}},
    {id::kReadCardIdentifier, "rdx_readopencardidentifier_local", "3502", {"identifier"}},
    {id::kReadBasicInfo, "rdx_readopencardbasinfo_local", "3502", {"reset", "identifier", "validity", "nation"}},
    {id::kReadHealthCardNo, "rdx_readopencardno", "XM", {}},
    {id::kReadHealthCardInfo, "rdx_readopencardinfo", "XM", {}},
    {id::kReadUninitFormalCard, "rdx_readopeninitcardno", "XM", {}},
};

// What a library writes for a fully read card, by output name (UTF-8).
const std::map<std::string, std::string> kFullCard = {
    {"cardType", "2"},          {"cardNo", "D15600001"},      {"issuer", "厦门社保"},
    {"issueDate", "20190315"},  {"certType", "01"},           {"certNo", "350203199001010011"},
    {"name", "陈模拟"},          {"sex", "男"},                {"birthday", "19900101"},
    {"company", "示例公司"},     {"address", "思明区示例路1号"}, {"phone", "05920000001"},
    {"warning", "卡片即将过期"}, {"error", ""},                 {"identifier", "350200D156"},
    {"reset", "3B6C0000"},       {"validity", "20290315"},     {"nation", "汉"},
};

// The messages of a full card, by button.
const std::map<int, std::string> kFullMessages = {
    {id::kReadCardNo, "卡 类 型：社保卡\n卡类型编号：2\n卡  号  为：D15600001\n警告信息：卡片即将过期\n错误信息："},
    {id::kReadCardInfo,
     "卡 类 型：社保卡\n卡类型编号：2\n卡    号：D15600001\n发行机构：厦门社保\n发行日期：20190315\n证件类型：01\n"
     "证  件  号：350203199001010011\n姓\t名：陈模拟\n性\t别：男\n生\t日：19900101\n公\t司：示例公司\n"
     "地\t址：思明区示例路1号\n电\t话：05920000001\n警告信息：卡片即将过期\n错误信息："},
    {id::kReadCardIdentifier,
     "卡 类 型：社保卡\n卡类型编号：2\n卡  号  为：D15600001\n卡识别码：350200D156\n警告信息：卡片即将过期\n错误信息："},
    {id::kReadBasicInfo,
     "复位信息：3B6C0000\n卡类型为：2\n卡识别码：350200D156\n卡  号  为：D15600001\n发行机构：厦门社保\n"
     "发行日期：20190315\n有效日期：20290315\n证件类型：01\n证  件  号：350203199001010011\n姓\t名：陈模拟\n"
     "性\t别：男\n民\t族：汉\n生\t日：19900101\n公\t司：示例公司\n地\t址：思明区示例路1号\n电\t话：05920000001\n"
     "错误信息："},
    {id::kReadHealthCardNo, "返回值：0\n卡类型为：2\n卡  号  为：D15600001\n错误信息："},
    {id::kReadHealthCardInfo,
     "返回值：0\n卡类型为：2\n卡  号  为：D15600001\n发行机构：厦门社保\n发行日期：20190315\n证件类型：01\n"
     "证  件  号：350203199001010011\n姓\t名：陈模拟\n性\t别：男\n生\t日：19900101\n地\t址：思明区示例路1号\n"
     "电\t话：05920000001\n错误信息："},
    {id::kReadUninitFormalCard, "返回值：0\n卡类型：2\n卡号:D15600001\n错误信息："},
};

// The messages of a failed read (the library wrote only its error text and returned -3).
const std::map<int, std::string> kFailedMessages = {
    {id::kReadCardNo, "卡 类 型：\n卡类型编号：\n卡  号  为：\n警告信息：\n错误信息：读卡失败"},
    {id::kReadCardInfo,
     "卡 类 型：\n卡类型编号：\n卡    号：\n发行机构：\n发行日期：\n证件类型：\n证  件  号：\n姓\t名：\n性\t别：\n"
     "生\t日：\n公\t司：\n地\t址：\n电\t话：\n警告信息：\n错误信息：读卡失败"},
    {id::kReadCardIdentifier, "卡 类 型：社保卡\n卡类型编号：\n卡  号  为：\n卡识别码：\n警告信息：\n错误信息：读卡失败"},
    {id::kReadBasicInfo,
     "复位信息：\n卡类型为：\n卡识别码：\n卡  号  为：\n发行机构：\n发行日期：\n有效日期：\n证件类型：\n证  件  号：\n"
     "姓\t名：\n性\t别：\n民\t族：\n生\t日：\n公\t司：\n地\t址：\n电\t话：\n错误信息：读卡失败"},
    {id::kReadHealthCardNo, "返回值：-3\n卡类型为：\n卡  号  为：\n错误信息：读卡失败"},
    {id::kReadHealthCardInfo,
     "返回值：-3\n卡类型为：\n卡  号  为：\n发行机构：\n发行日期：\n证件类型：\n证  件  号：\n姓\t名：\n性\t别：\n"
     "生\t日：\n地\t址：\n电\t话：\n错误信息：读卡失败"},
    {id::kReadUninitFormalCard, "返回值：-3\n卡类型：\n卡号:\n错误信息：读卡失败"},
};

// Writes a stale text into every field of the shared card result.
void FillCardResultWithStaleTexts() {
  // Writes "OLD" into each of the fifteen fields through snprintf bounded by the field's size, so
  // a field narrower than four bytes holds a cut copy, and the zero terminator is always kept.
  CardResult& r = TheCardResult();
  for (auto [field, width] : std::vector<std::pair<char*, size_t>>{
           {r.warning, sizeof r.warning}, {r.error, sizeof r.error}, {r.cardType, sizeof r.cardType},
           {r.cardNo, sizeof r.cardNo}, {r.issuer, sizeof r.issuer}, {r.issueDate, sizeof r.issueDate},
           {r.certType, sizeof r.certType}, {r.certNo, sizeof r.certNo}, {r.name, sizeof r.name},
           {r.sex, sizeof r.sex}, {r.birthday, sizeof r.birthday}, {r.company, sizeof r.company},
           {r.address, sizeof r.address}, {r.phone, sizeof r.phone}, {r.nation, sizeof r.nation}})
    std::snprintf(field, width, "%s", "OLD");
}

// The shared card result's field of an output name.
const char* CardResultField(const std::string& name) {
  // Maps an output name to the address of its CardResult field; a name outside the map yields
  // nullptr, which no real output pointer can match.
  const CardResult& r = TheCardResult();
  const std::map<std::string, const char*> fields = {
      {"warning", r.warning},   {"error", r.error},       {"cardType", r.cardType}, {"cardNo", r.cardNo},
      {"issuer", r.issuer},     {"issueDate", r.issueDate}, {"certType", r.certType}, {"certNo", r.certNo},
      {"name", r.name},         {"sex", r.sex},           {"birthday", r.birthday}, {"company", r.company},
      {"address", r.address},   {"phone", r.phone},       {"nation", r.nation}};
  auto it = fields.find(name);
  return it == fields.end() ? nullptr : it->second;
}

// True when p lies in the byte range [base, base + sizeof(CardResult)) of the shared result
// object.
bool InsideCardResult(const void* p) {
  const char* base = reinterpret_cast<const char*>(&TheCardResult());
  const char* q = static_cast<const char*>(p);
  return q >= base && q < base + sizeof(CardResult);
}

class CardReading : public DialogFixture {};

// Each read is pressed with a site that has a space and a letter, and with an empty one. The site
// must arrive exactly as typed, and the third argument must be a non-null empty string.
TEST_F(CardReading, EveryReadPassesItsLocationTheTypedSiteAndTheRightBuffers) {
  ShowOpen();
  for (const Read& read : kReads) {
    SCOPED_TRACE(read.entry);
    for (const std::string& site : {std::string("12 3x"), std::string()}) {
      readerdouble::Reset();
      host->Type(id::kSiteNo, site);
      ASSERT_TRUE(host->Click(read.button));
      ASSERT_EQ(readerdouble::CalledEntries(), std::vector<std::string>{read.entry});
      const readerdouble::Call& call = LastCall();
      EXPECT_EQ(call.args[0].text, read.location);
      EXPECT_EQ(call.args[1].text, site);
      EXPECT_EQ(call.args[2].text, "");
      EXPECT_FALSE(call.args[2].null);
      // Only output arguments are checked. Local ones must not alias the shared result, and shared
      // ones must be exactly their named field.
      for (const auto& arg : call.args) {
        if (arg.kind != readerdouble::ArgKind::Out) continue;
        const bool local = std::find(read.localOutputs.begin(), read.localOutputs.end(), arg.name) !=
                           read.localOutputs.end();
        if (local)
          EXPECT_FALSE(InsideCardResult(arg.pointer)) << arg.name;
        else
          EXPECT_EQ(arg.pointer, CardResultField(arg.name)) << arg.name;
      }
    }
  }
}

// Every output gets the value kFullCard holds for its name, and the message must match the
// expected full text character for character.
TEST_F(CardReading, FullCardShowsEveryField) {
  ShowOpen();
  for (const Read& read : kReads) {
    SCOPED_TRACE(read.entry);
    readerdouble::Reset();
    // Every output is first filled to its promised width, so a narrow buffer shows.
    readerdouble::FillOutputs(true);
    readerdouble::On(read.entry, [](const readerdouble::Call& c) {
      for (const auto& arg : c.args)
        if (arg.kind == readerdouble::ArgKind::Out) c.SetOut(arg.name, G8(kFullCard.at(arg.name)));
      return 0;
    });
    host->ClearMessages();
    ASSERT_TRUE(host->Click(read.button));
    EXPECT_EQ(Messages(), std::vector<std::string>{kFullMessages.at(read.button)});
  }
}

// Each read must clear the shared fields before calling. Otherwise "OLD" would appear where the
// expected message has empty values.
TEST_F(CardReading, FailedReadShowsEmptyFieldsAndTheLibraryTextLast) {
  ShowOpen();
  for (const Read& read : kReads) {
    SCOPED_TRACE(read.entry);
    readerdouble::Reset();
    // Values of an earlier read must not show: every read clears the result first.
    FillCardResultWithStaleTexts();
    readerdouble::On(read.entry, [](const readerdouble::Call& c) {
      c.SetOut("error", G8("读卡失败"));
      return -3;
    });
    host->ClearMessages();
    ASSERT_TRUE(host->Click(read.button));
    EXPECT_EQ(Messages(), std::vector<std::string>{kFailedMessages.at(read.button)});
  }
}

// The type name depends only on the first character and is case-sensitive. "1", "2", "A" and "B"
// give names, so "A7" still reads as a formal health card, while "Z", "a" and "" give an empty
// name. Only the card-number and card-info reads map codes to names.
TEST_F(CardReading, TypeNameFollowsTheFirstCharacterOfTheCode) {
  ShowOpen();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1", "旧医保卡"}, {"2", "社保卡"}, {"A", "正式健康卡"}, {"B", "临时健康卡"},
      {"A7", "正式健康卡"}, {"B1", "临时健康卡"}, {"Z", ""}, {"a", ""}, {"", ""}};
  for (int button : {id::kReadCardNo, id::kReadCardInfo}) {
    for (const auto& [code, name] : cases) {
      SCOPED_TRACE(std::to_string(button) + " code '" + code + "'");
      readerdouble::Reset();
      readerdouble::On(button == id::kReadCardNo ? "rdx_readopencardno_local" : "rdx_readopencardinfo_local",
                       [code = code](const readerdouble::Call& c) {
                         c.SetOut("cardType", code);
                         return 0;
                       });
      host->ClearMessages();
      ASSERT_TRUE(host->Click(button));
      ASSERT_EQ(Messages().size(), 1u);
      // rfind with position 0 returns 0 only when the message starts with the expected prefix.
      EXPECT_EQ(Messages()[0].rfind("卡 类 型：" + name + "\n卡类型编号：" + code + "\n", 0), 0u) << Messages()[0];
    }
  }
  // The other reads never name the type by its code.
  readerdouble::On("rdx_readopencardidentifier_local", [](const readerdouble::Call& c) {
    c.SetOut("cardType", "A");
    return 0;
  });
  readerdouble::On("rdx_readopencardbasinfo_local", [](const readerdouble::Call& c) {
    c.SetOut("cardType", "B");
    return 0;
  });
  host->ClearMessages();
  host->Click(id::kReadCardIdentifier);
  host->Click(id::kReadBasicInfo);
  ASSERT_EQ(Messages().size(), 2u);
  // The identifier read shows 社保卡 although the code is "A", and the basic-info read shows the raw
  // code "B" with no name line.
  EXPECT_EQ(Messages()[0].rfind("卡 类 型：社保卡\n卡类型编号：A\n", 0), 0u);
  EXPECT_EQ(Messages()[1].rfind("复位信息：\n卡类型为：B\n", 0), 0u);
}

// Newlines, tabs and printf-style sequences in library texts appear unchanged in the message, so
// the field values are not treated as a format.
TEST_F(CardReading, FieldTextsAreShownAsTheyAre) {
  ShowOpen();
  readerdouble::On("rdx_readopencardinfo_local", [](const readerdouble::Call& c) {
    c.SetOut("name", G8("陈\n模\t拟"));
    c.SetOut("address", "a\r\nb%s%d");
    c.SetOut("error", G8("第一行\n第二行"));
    return 0;
  });
  ASSERT_TRUE(host->Click(id::kReadCardInfo));
  ASSERT_EQ(Messages().size(), 1u);
  const std::string text = Messages()[0];
  EXPECT_NE(text.find("\n姓\t名：陈\n模\t拟\n性\t别："), std::string::npos);
  EXPECT_NE(text.find("\n地\t址：a\r\nb%s%d\n电\t话："), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - std::string("错误信息：第一行\n第二行").size()), "错误信息：第一行\n第二行");
}

TEST_F(CardReading, HealthReadsShowTheReturnValueInDecimal) {
  ShowOpen();
  // Written as -2147483647 - 1 so the literal stays an int. The minimum must print as
  // "-2147483648", and every health read must start with the decimal return value.
  for (int value : {-1, -2147483647 - 1, 7}) {
    readerdouble::Reset();
    for (const char* entry : {"rdx_readopencardno", "rdx_readopencardinfo", "rdx_readopeninitcardno"})
      readerdouble::On(entry, [value](const readerdouble::Call&) { return value; });
    host->ClearMessages();
    host->Click(id::kReadHealthCardNo);
    host->Click(id::kReadHealthCardInfo);
    host->Click(id::kReadUninitFormalCard);
    ASSERT_EQ(Messages().size(), 3u);
    for (const std::string& m : Messages()) EXPECT_EQ(m.rfind("返回值：" + std::to_string(value) + "\n", 0), 0u) << m;
  }
}

// Without that library, the health buttons call no entry and each shows the same notice, while the
// social-security read still reaches its own entry.
TEST_F(CardReading, HealthReadsWithoutTheirLibraryCallNothing) {
  ShowOpen(kScannerReaderClass, "no_rdxclient");
  for (int button : {id::kReadHealthCardNo, id::kReadHealthCardInfo, id::kReadUninitFormalCard}) {
    host->ClearMessages();
    ASSERT_TRUE(host->Click(button));
    EXPECT_TRUE(readerdouble::Calls().empty());
    EXPECT_EQ(Messages(), std::vector<std::string>{"读卡器动态库未提供此功能，操作未执行。"});
  }
  // The social-security reads are not affected.
  host->ClearMessages();
  ASSERT_TRUE(host->Click(id::kReadCardNo));
  EXPECT_EQ(readerdouble::CalledEntries(), std::vector<std::string>{"rdx_readopencardno_local"});
}

// ---- against the simulator ----------------------------------------------------------

class CardReadingOnSimulator : public testsupport::DialogFixture {
 protected:
  void SetUp() override { ShowOpenOnSimulator(); }
  // Returns the one UTF-8 message of the press, or a fixed marker when there is not exactly one,
  // so a wrong count fails the comparison without indexing an empty list.
  std::string Press(int button) {
    host->ClearMessages();
    EXPECT_TRUE(host->Click(button));
    return host->MessagesUtf8().size() == 1 ? host->MessagesUtf8()[0] : "(no single message)";
  }
};

// The default deck yields this social-security card with empty warnings. Emptying the reader's
// social_card key then makes the same read fail with the no-card text.
TEST_F(CardReadingOnSimulator, SocialSecurityCard) {
  EXPECT_EQ(Press(id::kReadCardNo),
            "卡 类 型：社保卡\n卡类型编号：2\n卡  号  为：D15600001\n警告信息：\n错误信息：");
  EXPECT_EQ(Press(id::kReadCardInfo),
            "卡 类 型：社保卡\n卡类型编号：2\n卡    号：D15600001\n发行机构：厦门市社保中心\n发行日期：20190315\n"
            "证件类型：01\n证  件  号：350203199001010011\n姓\t名：陈模拟\n性\t别：男\n生\t日：19900101\n"
            "公\t司：厦门示例科技有限公司\n地\t址：福建省厦门市思明区示例路1号\n电\t话：05920000001\n"
            "警告信息：\n错误信息：");
  EXPECT_EQ(Press(id::kReadCardIdentifier),
            "卡 类 型：社保卡\n卡类型编号：2\n卡  号  为：D15600001\n卡识别码：350200D156000005000000001234ABCD\n"
            "警告信息：\n错误信息：");
  // Only the opening reset and type lines of the basic-info message are compared.
  EXPECT_NE(Press(id::kReadBasicInfo).find("复位信息：3B6C00000A3103C0DF019200000001\n卡类型为：2\n"), std::string::npos);

  sim::TheDeck().Set("reader", "social_card", "");
  EXPECT_EQ(Press(id::kReadCardNo),
            "卡 类 型：\n卡类型编号：\n卡  号  为：\n警告信息：\n错误信息：未检测到社保卡，请插卡");
}

// Health card states set through the reader's health_card key. The default card is initialized, so
// the uninitialized read refuses it; "temporary" gives type B; "blank" is readable only by the
// uninitialized read; and an empty value means no card.
TEST_F(CardReadingOnSimulator, HealthCards) {
  EXPECT_EQ(Press(id::kReadHealthCardNo), "返回值：0\n卡类型为：A\n卡  号  为：XM0000000001\n错误信息：");
  EXPECT_EQ(Press(id::kReadHealthCardInfo),
            "返回值：0\n卡类型为：A\n卡  号  为：XM0000000001\n发行机构：0507\n发行日期：20200410\n证件类型：01\n"
            "证  件  号：350203198506060022\n姓\t名：林测试\n性\t别：女\n生\t日：19850606\n"
            "地\t址：福建省厦门市湖里区样例街2号\n电\t话：13800000002\n错误信息：");
  EXPECT_EQ(Press(id::kReadUninitFormalCard),
            "返回值：-1\n卡类型：\n卡号:\n错误信息：卡片已初始化，不是未初始化的正式卡");

  sim::TheDeck().Set("reader", "health_card", "temporary");
  EXPECT_EQ(Press(id::kReadHealthCardNo), "返回值：0\n卡类型为：B\n卡  号  为：XMT000000003\n错误信息：");

  sim::TheDeck().Set("reader", "health_card", "blank");
  EXPECT_EQ(Press(id::kReadUninitFormalCard), "返回值：0\n卡类型：A\n卡号:XM0000000099\n错误信息：");
  EXPECT_EQ(Press(id::kReadHealthCardNo), "返回值：-1\n卡类型为：\n卡  号  为：\n错误信息：卡片未初始化");

  sim::TheDeck().Set("reader", "health_card", "");
  EXPECT_EQ(Press(id::kReadHealthCardNo), "返回值：-1\n卡类型为：\n卡  号  为：\n错误信息：未检测到健康卡，请插卡");
}

// The handler is called directly because the disabled button cannot be clicked. The simulator
// returns -1 with its not-open text, and the message shows it.
TEST_F(CardReadingOnSimulator, ClosedReaderAnswersWithItsError) {
  // The buttons are disabled once closed; the handler itself meets the reader's refusal.
  ASSERT_TRUE(host->Click(id::kOpenClose));
  host->ClearMessages();
  dialog->OnReadHealthCardNo();
  EXPECT_EQ(host->MessagesUtf8(),
            std::vector<std::string>{"返回值：-1\n卡类型为：\n卡  号  为：\n错误信息：设备未打开"});
}

}  // namespace
