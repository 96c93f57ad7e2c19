// This machine's description from its system files (a scratch tree of them), the naming rules and the captions.
#include "app/account/device_hardware_info.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "app/account/device_record.hpp"
#include "app/support/json.hpp"

namespace zv::app::account {
namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

// A directory that stands in for "/": only the files a case writes exist.
class SystemFiles {
 public:
  SystemFiles() : root_(std::filesystem::temp_directory_path() / ("zv-sysfiles-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  ~SystemFiles() { std::filesystem::remove_all(root_); }
  void put(const std::string& path, const std::string& text) {
    std::filesystem::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path) << text;
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

TEST(DetectHardwareInfo, ReadsTheFirmwareProcessorAndSystemFiles) {
  SystemFiles sys;
  sys.put("sys/class/dmi/id/product_name", "MacBookPro15,1\n");
  sys.put("sys/class/dmi/id/sys_vendor", "Apple Inc.\n");
  sys.put("proc/cpuinfo",
          "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7-8850H CPU @ 2.60GHz\n\n"
          "processor\t: 1\nmodel name\t: other\n");
  sys.put("etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
  const auto info = detectHardwareInfo(sys.root(), " 6.1.0-18-amd64\n");
  EXPECT_EQ(info.hardwareIdentifier, "MacBookPro15,1");
  EXPECT_EQ(info.hardwareModel, "MacBook Pro (15-inch, 2018)");
  EXPECT_EQ(info.chipName, "Intel Core i7-8850H");
  EXPECT_EQ(info.osVersion, "Debian GNU/Linux 12");
  EXPECT_EQ(info.osBuild, "6.1.0-18-amd64");
}

TEST(DetectHardwareInfo, NamesOtherMachinesByVendorAndProduct) {
  struct Case {
    const char* vendor;
    const char* product;
    const char* version;
    const char* identifier;
    const char* model;
  } cases[] = {
      {"Dell Inc.", "XPS 13 9310", "", "XPS 13 9310", "Dell Inc. XPS 13 9310"},
      {"LENOVO", "20XW0055GE", "ThinkPad X1 Carbon Gen 9", "20XW0055GE", "LENOVO ThinkPad X1 Carbon Gen 9"},
      {"To Be Filled By O.E.M.", "To Be Filled By O.E.M.", "", "PC", "PC"},
      {"QEMU", "QEMU Standard PC (i440FX + PIIX, 1996)", "", "QEMU Standard PC (i440FX + PIIX, 1996)",
       "QEMU Standard PC (i440FX + PIIX, 1996)"},
      {"Apple Inc.", "MacBookPro11,5", "", "MacBookPro11,5", "MacBook Pro"},
      {"Apple Inc.", "Mac99,1", "", "Mac99,1", "Mac"},
  };
  for (const auto& c : cases) {
    SystemFiles sys;
    sys.put("sys/class/dmi/id/sys_vendor", c.vendor);
    sys.put("sys/class/dmi/id/product_name", c.product);
    sys.put("sys/class/dmi/id/product_version", c.version);
    const auto info = detectHardwareInfo(sys.root(), "");
    EXPECT_EQ(info.hardwareIdentifier, c.identifier) << c.product;
    EXPECT_EQ(info.hardwareModel, c.model) << c.product;
  }
}

TEST(DetectHardwareInfo, EverySourceMayBeMissing) {
  SystemFiles sys;
  const auto info = detectHardwareInfo(sys.root(), "");
  EXPECT_EQ(info.hardwareIdentifier, "PC");
  EXPECT_EQ(info.hardwareModel, "PC");
  EXPECT_EQ(info.chipName, "");
  EXPECT_EQ(info.osVersion, "Linux");
  EXPECT_EQ(info.osBuild, "");
}

TEST(DetectHardwareInfo, PrintsThisMachine) {
  const auto& info = currentHardwareInfo();
  EXPECT_EQ(&info, &currentHardwareInfo()) << "detected once";
  EXPECT_FALSE(info.hardwareIdentifier.isEmpty());
  EXPECT_FALSE(info.osVersion.isEmpty());
  std::printf("this machine: model \"%s\", identifier \"%s\", chip \"%s\", system \"%s\", build \"%s\"\n",
              qUtf8Printable(info.hardwareModel), qUtf8Printable(info.hardwareIdentifier),
              qUtf8Printable(info.chipName), qUtf8Printable(info.osVersion), qUtf8Printable(info.osBuild));
}

TEST(HardwareNames, MarketingNamesChipsAndReleaseDescriptors) {
  EXPECT_EQ(marketingName("Mac14,3"), u8("Mac mini (2023)"));
  EXPECT_EQ(marketingName("Mac15,11"), u8("MacBook Pro (16-inch, Nov 2023)"));
  EXPECT_EQ(marketingName("mac14,3"), std::nullopt) << "exact identifiers only";
  EXPECT_EQ(macFamilyName("MacBookAir6,2"), u8("MacBook Air"));
  EXPECT_EQ(macFamilyName("MacBook10,1"), u8("MacBook"));
  EXPECT_EQ(macFamilyName("iMacPro1,1"), u8("iMac"));
  EXPECT_EQ(macFamilyName("XPS 13"), std::nullopt);

  EXPECT_EQ(normalizeChipName(" Apple M2 "), "Apple M2");
  EXPECT_EQ(normalizeChipName("Intel(R) Xeon(R) W-3245 CPU @ 3.20GHz"), "Intel Xeon W-3245");
  EXPECT_EQ(normalizeChipName("AMD Ryzen 7 5800X 8-Core Processor"), "AMD Ryzen 7 5800X 8-Core Processor");
  EXPECT_EQ(normalizeChipName("  "), "");

  struct Case {
    const char* piece;
    bool descriptor;
  } cases[] = {{"2045", true},      {"2046", false},     {"2009", false}, {"Late 2013", true},
               {"Summer 2020", false}, {"nov 2023", true}, {"", false},     {"14-inch", false},
               {"Mid  2015", true},  {"20x1", false}};
  for (const auto& c : cases) EXPECT_EQ(isReleaseDescriptor(c.piece), c.descriptor) << c.piece;
}

TEST(HardwareNames, CompactNamesAndVersionLabels) {
  EXPECT_EQ(compactModelName("MacBook Pro (14-inch, Nov 2023)", "Apple M3 Pro"), "MacBook Pro 14-inch");
  EXPECT_EQ(compactModelName("MacBook Pro (13-inch, M1, 2020)", "Apple M1"), "MacBook Pro 13-inch");
  EXPECT_EQ(compactModelName("Mac mini (2023)", ""), "Mac mini");
  EXPECT_EQ(compactModelName("MacBook Pro 16", ""), "MacBook Pro 16");
  EXPECT_EQ(compactModelName("iMac (24-inch, M1, 2021)", ""), "iMac 24-inch M1");
  EXPECT_EQ(compactModelName("Odd ) name (", ""), "Odd ) name (");

  struct Case {
    const char* version;
    const char* platform;
    const char* label;
  } cases[] = {
      {"Version 14.5 (Build 23F79)", "macos", "macOS 14.5"}, {"10.0.22631", "windows", "Windows 10.0.22631"},
      {"17.4", "ios", "iOS 17.4"},                           {"macOS 14.5", "macos", "macOS 14.5"},
      {"Debian GNU/Linux 12", "linux", "Debian GNU/Linux 12"}, {"  ", "macos", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(formatOSVersionLabel(c.version, c.platform), u8(c.label)) << c.version;
}

TEST(HardwareNames, CardCaptions) {
  struct Case {
    const char* platform;
    std::optional<QString> model;
    std::optional<QString> chip;
    const char* os;
    std::optional<QString> caption;
  } cases[] = {
      {"macos", "MacBook Pro (14-inch, Nov 2023)", "Apple M3 Pro", "", u8("MacBook Pro 14-inch · Apple M3 Pro")},
      {"ios", "iPhone 15 Pro", "Apple A17 Pro", "", u8("iPhone 15 Pro")},
      {"windows", std::nullopt, std::nullopt, "10.0.22631", u8("Windows 10.0.22631")},
      {"macos", std::nullopt, std::nullopt, "Version 14.5 (Build 23F79)", u8("macOS 14.5")},
      {"ios", "iPad Pro (M4)", "Apple M4", "", u8("iPad Pro · Apple M4")},
      {"macos", std::nullopt, std::nullopt, "  ", std::nullopt},
      {"linux", "Dell Inc. XPS 13 9310", "Intel(R) Core(TM) i7-1185G7 CPU @ 3.00GHz", "", u8("Dell Inc. XPS 13 9310")},
      {"MacOS", "Mac mini (M2 Pro, 2023)", "Apple M2 Pro", "", u8("Mac mini · Apple M2 Pro")},
      {"macos", "MacBook Air (M2 chip)", "Apple M2", "", u8("MacBook Air M2 chip")},
      {"linux", std::nullopt, "Intel(R) Core(TM) i5 CPU", "", u8("Intel Core i5")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatCardSubtitle(c.platform, c.model, c.chip, c.os), c.caption) << c.model.value_or("-").toStdString();
  }
}

TEST(DeviceRecord, ViewTexts) {
  bridge::RemoteDeviceModel d;
  d.chip_name = " \n";
  d.hardware_model = " Mac mini (2023) ";
  EXPECT_EQ(trimmedChipName(d), std::nullopt);
  EXPECT_EQ(trimmedHardwareModel(d), u8("Mac mini (2023)"));
  d.platform = "macos";
  EXPECT_EQ(hardwareCardSubtitle(d), u8("Mac mini"));
}

TEST(DeviceRecord, DecodingAndLists) {
  const char* required =
      R"("device_id":"d1","device_name":"Desk","platform":"linux","role":"both","os_version":"Debian 12",)"
      R"("online":true,"busy":false,"privacy_mode_active":false,"screen_width":1920,"screen_height":1080,)"
      R"("max_fps":60,"last_seen_unix":1700000000)";
  const QByteArray good = QByteArray("{") + required + "}";
  const auto plain = support::json::decode<bridge::RemoteDeviceModel>(good);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->os_build, std::nullopt);
  const auto nulls = support::json::decode<bridge::RemoteDeviceModel>(
      QByteArray("{") + required + R"(,"chip_name":null,"os_build":"6.1","extra":1})");
  ASSERT_TRUE(nulls);
  EXPECT_EQ(nulls->chip_name, std::nullopt);
  EXPECT_EQ(nulls->os_build, u8("6.1"));

  QByteArray withoutBusy = good;
  withoutBusy.replace(R"("busy":false,)", "");
  EXPECT_FALSE(support::json::decode<bridge::RemoteDeviceModel>(withoutBusy));
  // One bad record fails the list as a whole.
  EXPECT_EQ(support::json::decode<std::vector<bridge::RemoteDeviceModel>>("[" + good + "," + good + "]")->size(), 2u);
  EXPECT_FALSE(support::json::decode<std::vector<bridge::RemoteDeviceModel>>("[" + good + "," + withoutBusy + "]"));
}

}  // namespace
}  // namespace zv::app::account
