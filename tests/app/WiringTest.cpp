// Every event of the window design reaches its own handler: each row raises one event on a
// freshly started window and lists everything it then did that anyone could see, the
// datagrams the controller received first.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "AppFixture.h"

namespace {

// What a handler may change, besides the datagrams and the desktop's records.
struct Snapshot {
  int page;
  bool timer1On, timer2On;
  std::uint32_t timer1Interval, timer2Interval;
  std::vector<bool> selectorsEnabled;
};

std::vector<controls::ComboBox*> Selectors(app::TForm1& w) {
  std::vector<controls::ComboBox*> selectors;
  for (controls::Control* group : {&w.GroupBox2, &w.GroupBox3}) {
    for (controls::Control* child : group->Children()) {
      if (auto* selector = controls::As<controls::ComboBox>(child)) selectors.push_back(selector);
    }
  }
  return selectors;
}

Snapshot Take(app::TForm1& w) {
  Snapshot s{w.PageControl1.ActivePageIndex(),
             w.Timer1.Enabled(),
             w.Timer2.Enabled(),
             w.Timer1.Interval(),
             w.Timer2.Interval(),
             {}};
  for (controls::ComboBox* selector : Selectors(w))
    s.selectorsEnabled.push_back(selector->Enabled());
  return s;
}

struct Row {
  std::string name;
  std::function<void(app::TForm1&)> setUp;  // before the event; not part of what it did
  std::function<void(app::TForm1&)> raise;
  std::vector<std::string> effects;
};

std::function<void(app::TForm1&)> ClickOn(controls::Control& (*pick)(app::TForm1&)) {
  return [pick](app::TForm1& w) { pick(w).Click(); };
}

void Nothing(app::TForm1&) {}

// The presets section as a first run leaves it: with the main keys all there, starting
// only reads the file.
std::string FirstRunPresets() {
  std::string section = "[ON/OFF]\r\n";
  for (char channel = '1'; channel <= '8'; ++channel) {
    for (const char* key : {"S_CBx_", "E_CBx_", "S_ChB_", "E_ChB_"}) {
      section +=
          key + std::string(1, channel) + (std::string(key) == "E_CBx_" ? "=1\r\n" : "=0\r\n");
    }
  }
  return section;
}

}  // namespace

TEST_F(AppTest, EveryEventOfTheDesignIsConnected) {
  const std::string page = "http://" + address + ":80";
  std::vector<Row> rows = {
      {"Transmit",
       Nothing,
       ClickOn([](app::TForm1& w) -> controls::Control& { return w.SpeedButton1; }),
       {"VEDOVIZ0", "VEDOVIZ2"}},
      {"Refresh",
       Nothing,
       ClickOn([](app::TForm1& w) -> controls::Control& { return w.SpeedButton6; }),
       {"VEDOVIZ2"}},
      {"All On",
       Nothing,
       ClickOn([](app::TForm1& w) -> controls::Control& { return w.SpeedButton3; }),
       {"VEDOVIZ1255", "VEDOVIZ2"}},
      {"All Off",
       Nothing,
       ClickOn([](app::TForm1& w) -> controls::Control& { return w.SpeedButton4; }),
       {"VEDOVIZ10", "VEDOVIZ2"}},
      {"Refresh toggle",
       Nothing,
       ClickOn([](app::TForm1& w) -> controls::Control& { return w.SpeedButton5; }),
       {"VEDOVIZ0", "Timer1 on", "Timer1 10000 ms"}},
      {"poll tick",
       [](app::TForm1& w) {
         w.Timer1.SetInterval(1000);
         w.Timer1.SetEnabled(true);
       },
       [](app::TForm1& w) { w.Timer1.Tick(); },
       {"VEDOVIZ0"}},
      {"poll interval step",
       Nothing,
       [](app::TForm1& w) { w.RefUD.SetPosition(11); },
       {"Timer1 11000 ms"}},
      {"Exit check box",
       Nothing,
       ClickOn([](app::TForm1& w) -> controls::Control& { return w.ExitCB; }),
       {"Timer2 on"}},
      {"auto-exit step",
       Nothing,
       [](app::TForm1& w) { w.ExitUD.SetPosition(5); },
       {"Timer2 5000 ms"}},
      {"auto-exit tick",
       [](app::TForm1& w) { w.Timer2.SetEnabled(true); },
       [](app::TForm1& w) { w.Timer2.Tick(); },
       {"quit", "Timer2 off"}},
      {"File > Exit",
       Nothing,
       ClickOn([](app::TForm1& w) -> controls::Control& { return w.CloseX1; }),
       {"quit"}},
      {"Use ON/OFF Setting",
       Nothing,
       ClickOn([](app::TForm1& w) -> controls::Control& { return w.M_OnOff; }),
       {"page 1"}},
      {"Web Control",
       Nothing,
       ClickOn([](app::TForm1& w) -> controls::Control& { return w.SpeedButton2; }),
       {"url " + page}},
      {"HP > Velmora",
       Nothing,
       ClickOn([](app::TForm1& w) -> controls::Control& { return w.Velmora1; }),
       {std::string("url ") + app::kVelmoraHomePage}},
      {"logo",
       Nothing,
       ClickOn([](app::TForm1& w) -> controls::Control& { return w.Image1; }),
       {std::string("url ") + app::kVelmoraHomePage}},
      {"HP > AVIOSYS",
       Nothing,
       ClickOn([](app::TForm1& w) -> controls::Control& { return w.AVIOSYS1; }),
       {std::string("url ") + app::kAviosysHomePage}},
  };
  for (int n = 1; n <= 8; ++n) {
    const auto i = static_cast<std::size_t>(n - 1);
    const std::string bit = std::to_string(1 << (n - 1));
    rows.push_back({"output frame " + std::to_string(n),
                    Nothing,
                    [i](app::TForm1& w) { w.OutputFrames()[i]->Click(); },
                    {"VEDOVIZ1" + bit}});
    // A shown indicator: its click hides it, so nothing is sent on.
    rows.push_back({"output indicator " + std::to_string(n),
                    [i](app::TForm1& w) { w.OutputIndicators()[i]->SetVisible(true); },
                    [i](app::TForm1& w) { w.OutputIndicators()[i]->Click(); },
                    {"VEDOVIZ10"}});
  }
  // Each enable box enables its own selector: S_ChB_n the start one, E_ChB_n the exit one.
  for (int n = 1; n <= 8; ++n) {
    for (const char* which : {"S_", "E_"}) {
      const std::string box = std::string(which) + "ChB_" + std::to_string(n);
      const std::string list = std::string(which) + "CBx_" + std::to_string(n);
      rows.push_back({box,
                      Nothing,
                      [box](app::TForm1& w) {
                        for (controls::Control* group : {&w.GroupBox2, &w.GroupBox3}) {
                          for (controls::Control* child : group->Children()) {
                            if (child->Name() == box) child->Click();
                          }
                        }
                      },
                      {list + " enabled"}});
    }
  }

  const std::string presets = FirstRunPresets();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    app::TForm1& w =
        Start("Port=80\r\nTimer=10\r\nUseOnOff=0\r\nExitSec=60\r\nUseExit=0\r\n", presets);
    row.setUp(w);
    controller.ClearRequests();
    platform.urls.clear();
    platform.quits = 0;
    const Snapshot before = Take(w);
    form->Deliver([&] { row.raise(w); });
    const Snapshot after = Take(w);

    std::vector<std::string> effects = Sent();
    for (const std::string& url : platform.urls) effects.push_back("url " + url);
    if (platform.quits > 0) effects.push_back("quit");
    if (after.page != before.page) effects.push_back("page " + std::to_string(after.page));
    if (after.timer1On != before.timer1On)
      effects.push_back(after.timer1On ? "Timer1 on" : "Timer1 off");
    if (after.timer1Interval != before.timer1Interval) {
      effects.push_back("Timer1 " + std::to_string(after.timer1Interval) + " ms");
    }
    if (after.timer2On != before.timer2On)
      effects.push_back(after.timer2On ? "Timer2 on" : "Timer2 off");
    if (after.timer2Interval != before.timer2Interval) {
      effects.push_back("Timer2 " + std::to_string(after.timer2Interval) + " ms");
    }
    const std::vector<controls::ComboBox*> selectors = Selectors(w);
    for (std::size_t i = 0; i < selectors.size(); ++i) {
      if (after.selectorsEnabled[i] != before.selectorsEnabled[i]) {
        effects.push_back(selectors[i]->Name() +
                          (after.selectorsEnabled[i] ? " enabled" : " disabled"));
      }
    }
    EXPECT_EQ(effects, row.effects);
    EXPECT_TRUE(platform.messages.empty());
  }
  // The input frames and indicators take no clicks.
  app::TForm1& w = NewForm();
  for (controls::Control* c : w.InputIndicators()) EXPECT_FALSE(c->OnClick) << c->Name();
}
