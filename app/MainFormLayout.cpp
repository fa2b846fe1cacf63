// The main window's control tree with the design values of every control.
#include <array>

#include "app/MainForm.h"

namespace app {

// Used as the caption of every error box and as the prefix of each error line written to stderr.
const char* const kApplicationTitle = "DU Rorez 9212";
// Set as the window's title bar text in BuildLayout; it is kept apart from kApplicationTitle, so
// error boxes carry the shorter title.
const char* const kWindowCaption = "DU Rorez 9212  Ver.0.7．．．not use socket.dll";
// Becomes the status bar's panel text in BuildLayout.
const char* const kNoticeText = "(C) Velmora";
const char* const kVelmoraHomePage = "http://www.velmora.com";
const char* const kAviosysHomePage = "http://www.aviosys.com";

namespace {

using controls::Control;

// Replaces all four bounds at once, so a later Place on the same control wins over an earlier one.
void Place(Control& control, int left, int top, int width, int height) {
  control.bounds = {left, top, width, height};
}

// Labels get the white background used by the window, the page control, the pages and the group
// boxes.
void PlaceLabel(Control& label, int left, int top, int width, int height, const char* text) {
  Place(label, left, top, width, height);
  label.SetCaption(text);
  label.color = controls::kWhite;
}

void PlaceButton(controls::SpeedButton& button, int left, int top, int width, int height,
                 const char* caption, const char* hint) {
  Place(button, left, top, width, height);
  button.SetCaption(caption);
  button.hint = hint;
}

// A 19 by 19 indicator at (1, 1) fills a 21 by 21 frame except for a one-pixel border. Every
// indicator starts hidden.
void PlaceIndicator(controls::Panel& indicator, std::uint32_t color) {
  Place(indicator, 1, 1, 19, 19);
  indicator.color = color;
  indicator.SetVisible(false);
}

// Shared by Memo2 and RefUD, so both halves of the polling-interval entry show the same hint.
constexpr const char* kPollHint =
    "状態取得間隔を指定します．．．０ を指定すると状態取得タイマーを停止します";

}  // namespace

// Members are built in the order the class declares them, and each parent is declared above its
// children. So every parent address passed here refers to a control that already exists; a new
// control must be declared below its parent.
TForm1::TForm1(Platform& desktop)
    : platform(desktop),
      Form1("Form1"),
      MainMenu1("MainMenu1", &Form1),
      FileF1("FileF1", &MainMenu1),
      CloseX1("CloseX1", &FileF1),
      OptionO1("OptionO1", &MainMenu1),
      M_OnOff("M_OnOff", &OptionO1),
      VelmoraHomepage1("VelmoraHomepage1", &MainMenu1),
      Velmora1("Velmora1", &VelmoraHomepage1),
      AVIOSYS1("AVIOSYS1", &VelmoraHomepage1),
      Label1("Label1", &Form1),
      Edit1("Edit1", &Form1),
      SpeedButton1("SpeedButton1", &Form1),
      Label5("Label5", &Form1),
      Edit2("Edit2", &Form1),
      SpeedButton2("SpeedButton2", &Form1),
      Panel4("Panel4", &Form1),
      Image1("Image1", &Panel4),
      PageControl1("PageControl1", &Form1),
      TabSheet1("TabSheet1", &PageControl1),
      TabSheet2("TabSheet2", &PageControl1),
      StatusBar1("StatusBar1", &Form1),
      GroupBox1("GroupBox1", &TabSheet1),
      Label12("Label12", &GroupBox1),
      Label11("Label11", &GroupBox1),
      Label14("Label14", &GroupBox1),
      Label13("Label13", &GroupBox1),
      Label16("Label16", &GroupBox1),
      Label15("Label15", &GroupBox1),
      Label18("Label18", &GroupBox1),
      Label17("Label17", &GroupBox1),
      Panel9("Panel9", &GroupBox1),
      Panel11("Panel11", &GroupBox1),
      Panel13("Panel13", &GroupBox1),
      Panel15("Panel15", &GroupBox1),
      Panel1("Panel1", &GroupBox1),
      Panel3("Panel3", &GroupBox1),
      Panel5("Panel5", &GroupBox1),
      Panel7("Panel7", &GroupBox1),
      SF1("SF1", &Panel9),
      SF2("SF2", &Panel11),
      SF3("SF3", &Panel13),
      SF4("SF4", &Panel15),
      SF5("SF5", &Panel1),
      SF6("SF6", &Panel3),
      SF7("SF7", &Panel5),
      SF8("SF8", &Panel7),
      PB1("PB1", &GroupBox1),
      PB2("PB2", &GroupBox1),
      PB3("PB3", &GroupBox1),
      PB4("PB4", &GroupBox1),
      PB5("PB5", &GroupBox1),
      PB6("PB6", &GroupBox1),
      PB7("PB7", &GroupBox1),
      PB8("PB8", &GroupBox1),
      PF1("PF1", &PB1),
      PF2("PF2", &PB2),
      PF3("PF3", &PB3),
      PF4("PF4", &PB4),
      PF5("PF5", &PB5),
      PF6("PF6", &PB6),
      PF7("PF7", &PB7),
      PF8("PF8", &PB8),
      Label6("Label6", &GroupBox1),
      Panel2("Panel2", &GroupBox1),
      PPW("PPW", &Panel2),
      Label2("Label2", &GroupBox1),
      Label3("Label3", &GroupBox1),
      SpeedButton5("SpeedButton5", &GroupBox1),
      Memo2("Memo2", &GroupBox1),
      RefUD("RefUD", &GroupBox1),
      Label4("Label4", &GroupBox1),
      SpeedButton6("SpeedButton6", &GroupBox1),
      SpeedButton3("SpeedButton3", &GroupBox1),
      SpeedButton4("SpeedButton4", &GroupBox1),
      Memo1("Memo1", &GroupBox1),
      GroupBox2("GroupBox2", &TabSheet2),
      Label23("Label23", &GroupBox2),
      Label24("Label24", &GroupBox2),
      Label25("Label25", &GroupBox2),
      Label8("Label8", &GroupBox2),
      Label7("Label7", &GroupBox2),
      Label10("Label10", &GroupBox2),
      Label9("Label9", &GroupBox2),
      S_CBx_1("S_CBx_1", &GroupBox2),
      E_CBx_1("E_CBx_1", &GroupBox2),
      S_ChB_1("S_ChB_1", &GroupBox2),
      E_ChB_1("E_ChB_1", &GroupBox2),
      S_CBx_2("S_CBx_2", &GroupBox2),
      E_CBx_2("E_CBx_2", &GroupBox2),
      S_ChB_2("S_ChB_2", &GroupBox2),
      E_ChB_2("E_ChB_2", &GroupBox2),
      S_CBx_3("S_CBx_3", &GroupBox2),
      E_CBx_3("E_CBx_3", &GroupBox2),
      S_ChB_3("S_ChB_3", &GroupBox2),
      E_ChB_3("E_ChB_3", &GroupBox2),
      S_CBx_4("S_CBx_4", &GroupBox2),
      E_CBx_4("E_CBx_4", &GroupBox2),
      S_ChB_4("S_ChB_4", &GroupBox2),
      E_ChB_4("E_ChB_4", &GroupBox2),
      GroupBox3("GroupBox3", &TabSheet2),
      Label26("Label26", &GroupBox3),
      Label27("Label27", &GroupBox3),
      Label28("Label28", &GroupBox3),
      Label20("Label20", &GroupBox3),
      Label19("Label19", &GroupBox3),
      Label22("Label22", &GroupBox3),
      Label21("Label21", &GroupBox3),
      S_CBx_5("S_CBx_5", &GroupBox3),
      E_CBx_5("E_CBx_5", &GroupBox3),
      S_ChB_5("S_ChB_5", &GroupBox3),
      E_ChB_5("E_ChB_5", &GroupBox3),
      S_CBx_6("S_CBx_6", &GroupBox3),
      E_CBx_6("E_CBx_6", &GroupBox3),
      S_ChB_6("S_ChB_6", &GroupBox3),
      E_ChB_6("E_ChB_6", &GroupBox3),
      S_CBx_7("S_CBx_7", &GroupBox3),
      E_CBx_7("E_CBx_7", &GroupBox3),
      S_ChB_7("S_ChB_7", &GroupBox3),
      E_ChB_7("E_ChB_7", &GroupBox3),
      S_CBx_8("S_CBx_8", &GroupBox3),
      E_CBx_8("E_CBx_8", &GroupBox3),
      S_ChB_8("S_ChB_8", &GroupBox3),
      E_ChB_8("E_ChB_8", &GroupBox3),
      GroupBox4("GroupBox4", &TabSheet2),
      ExitCB("ExitCB", &GroupBox4),
      Memo3("Memo3", &GroupBox4),
      ExitUD("ExitUD", &GroupBox4),
      Label30("Label30", &GroupBox4),
      Timer1("Timer1", 0, false, &Form1),
      Timer2("Timer2", 1000, false, &Form1) {
  // Every control exists and has its design values before WireEvents ties its events to handlers.
  BuildLayout();
  WireEvents();
}

void TForm1::BuildLayout() {
  // The window: client area below the menu bar.
  Form1.SetCaption(kWindowCaption);
  // The height of 343 is the status bar's top (324) plus its height (19), so the bar ends at the
  // bottom edge.
  Place(Form1, 0, 0, 448, 343);
  Form1.color = controls::kWhite;
  // The named Japanese fonts, then their metric-compatible substitutes.
  Form1.font = {{"ＭＳ Ｐゴシック", "IPAPGothic"}, 13, false};

  FileF1.SetCaption("File(&F)");
  CloseX1.SetCaption("Exit(&X)");
  OptionO1.SetCaption("Option(&O)");
  M_OnOff.SetCaption("Use ON/OFF Setting");
  M_OnOff.autoCheck = true;
  M_OnOff.hint = "Checked --> Use ON/OFF Setting";
  VelmoraHomepage1.SetCaption("HP(&H)");
  Velmora1.SetCaption("Velmora");
  AVIOSYS1.SetCaption("AVIOSYS");

  // Top area.
  PlaceLabel(Label1, 36, 12, 59, 13, "IP Address");
  Place(Edit1, 104, 8, 105, 21);
  // Only a design value: FormCreate loads the settings into Edit1 and then copies Edit1's text
  // into DeviceAddress.
  Edit1.SetText("192.168.0.123");
  Edit1.tabOrder = 0;
  Edit1.color = static_cast<std::uint32_t>(controls::SystemColor::Window);
  PlaceButton(SpeedButton1, 216, 8, 87, 21, "Transmit", "アドレスを設定して現在の状態を取得します");
  PlaceLabel(Label5, 36, 40, 61, 13, "HTTP Port");
  Place(Edit2, 104, 36, 49, 21);
  Edit2.SetText("80");
  Edit2.tabOrder = 2;
  Edit2.color = static_cast<std::uint32_t>(controls::SystemColor::Window);
  PlaceButton(SpeedButton2, 216, 36, 87, 21, "Web Control", "Web Contorol を開きます");
  Place(Panel4, 312, 8, 129, 45);
  Panel4.bevel = controls::Panel::Bevel::InnerRaised;
  Panel4.color = controls::kWhite;
  Place(Image1, 4, 8, 121, 33);
  Image1.handCursor = true;

  Place(PageControl1, 4, 64, 441, 257);
  PageControl1.tabOrder = 4;
  PageControl1.color = controls::kWhite;
  TabSheet1.SetCaption("Operation");
  TabSheet1.color = controls::kWhite;
  TabSheet2.SetCaption("Option");
  TabSheet2.color = controls::kWhite;
  // Index 0 is TabSheet1, so the window opens on the "Operation" page.
  PageControl1.SetActivePageIndex(0);

  Place(StatusBar1, 0, 324, 448, 19);
  StatusBar1.SetPanelText(kNoticeText);

  // "Operation" page: the channels stand in columns x(n) = 36 + 24 (n - 1).
  Place(GroupBox1, 4, 4, 425, 221);
  GroupBox1.SetCaption(" IP Power Internet Power Controller ");
  GroupBox1.color = controls::kWhite;
  // The label names do not run in channel order, so this array maps channels to labels; element i
  // is channel i+1 (channel 2 is Label11). The frame array below does the same with its panels.
  const std::array<controls::Label*, 8> numbers = {&Label12, &Label11, &Label14, &Label13,
                                                   &Label16, &Label15, &Label18, &Label17};
  const std::array<controls::Panel*, 8> inputFrames = {&Panel9, &Panel11, &Panel13, &Panel15,
                                                       &Panel1, &Panel3,  &Panel5,  &Panel7};
  const auto outputFrames = OutputFrames();
  const auto outputs = OutputIndicators();
  const auto inputs = InputIndicators();
  // For example, channel 3 gives x = 36 + 24 * 2 = 84. Its number sits at 92, its input frame at
  // (84, 40) and its output frame at (84, 64), so the eight columns end at 36 + 24 * 7 + 21 = 225.
  for (std::size_t i = 0; i < 8; ++i) {
    const int n = static_cast<int>(i) + 1;
    const int x = 36 + 24 * (n - 1);
    // A single character is enough because n is 1 to 8.
    const std::string digit(1, static_cast<char>('0' + n));
    PlaceLabel(*numbers[i], x + 8, 24, 7, 13, digit.c_str());
    Place(*inputFrames[i], x, 40, 21, 21);
    inputFrames[i]->hint = "現在の状態を表示します";
    PlaceIndicator(*inputs[i], controls::kYellow);
    Place(*outputFrames[i], x, 64, 21, 21);
    outputFrames[i]->hint = "クリックすると状態を反転します";
    PlaceIndicator(*outputs[i], controls::kLime);
  }
  PlaceLabel(Label6, 10, 38, 18, 13, "PW");
  Place(Panel2, 8, 52, 21, 21);
  // The PW indicator uses the same 21-pixel frame and inner 19-pixel square as the channel
  // indicators, but in red.
  PlaceIndicator(PPW, controls::kRed);
  PlaceLabel(Label2, 232, 44, 11, 13, "IN");
  PlaceLabel(Label3, 232, 68, 25, 13, "OUT");
  PlaceButton(SpeedButton5, 264, 40, 57, 21, "Refresh",
              "現在の状態を取得して状態取得タイマーを起動します");
  // SpeedButton5 stays down after a click; SpeedButton6, with the same caption, is a plain button.
  SpeedButton5.toggle = true;
  Place(Memo2, 324, 40, 53, 21);
  Memo2.hint = kPollHint;
  Memo2.centered = true;
  Memo2.tabOrder = 18;
  Memo2.color = static_cast<std::uint32_t>(controls::SystemColor::Window);
  Place(RefUD, 377, 40, 16, 21);
  RefUD.hint = kPollHint;
  // The range is 0 to 100 and does not wrap, so stepping past an end stops there. The position
  // starts at 10 and is shown in Memo2 through the association below.
  RefUD.min = 0;
  RefUD.max = 100;
  RefUD.wrap = false;
  RefUD.tabOrder = 19;
  RefUD.InitPosition(10);
  RefUD.SetAssociate(&Memo2);
  PlaceLabel(Label4, 396, 44, 22, 13, "Sec");
  PlaceButton(SpeedButton6, 264, 64, 57, 21, "Refresh", "現在の状態を取得します");
  PlaceButton(SpeedButton3, 324, 64, 45, 21, "All On", "全ての I/O を ON にします");
  PlaceButton(SpeedButton4, 372, 64, 45, 21, "All Off", "全ての I/O を OFF にします");
  Place(Memo1, 8, 96, 409, 117);
  Memo1.readOnly = true;
  Memo1.font = {{"ＭＳ ゴシック", "IPAGothic"}, 13, true};
  Memo1.color = controls::kWhite;
  Memo1.lines = {
      " --- Input ---",
      " DC Input  ：1～4ch -> ON：4～24V   OFF：0～3V",
      " Resistance：5～8ch -> ON：0～200Ω OFF：500Ω～∞",
      "",
      " --- Output ---",
      " NC：1～4ch  NO：5～8ch",
      " 120V/AC,24V/DC -> 10A",
      " 250V/AC        ->  7A",
  };

  // "Option" page: two preset boxes with columns x(k) = 56 + 76 (k - 1), then auto-exit.
  Place(GroupBox2, 28, 4, 377, 85);
  GroupBox2.SetCaption(" ON/OFF Setting --> NC ");
  Place(GroupBox3, 28, 92, 377, 85);
  GroupBox3.SetCaption(" ON/OFF Setting --> NO ");
  Place(GroupBox4, 28, 180, 377, 45);
  for (controls::GroupBox* box : {&GroupBox2, &GroupBox3, &GroupBox4})
    box->color = controls::kWhite;

  // Groups the five controls of one channel on the "Option" page, so a single loop can place
  // channels 1 to 8.
  struct Column {
    controls::Label* number;
    controls::ComboBox* startState;
    controls::ComboBox* exitState;
    controls::CheckBox* startEnable;
    controls::CheckBox* exitEnable;
  };
  const std::array<Column, 8> columns = {{
      {&Label8, &S_CBx_1, &E_CBx_1, &S_ChB_1, &E_ChB_1},
      {&Label7, &S_CBx_2, &E_CBx_2, &S_ChB_2, &E_ChB_2},
      {&Label10, &S_CBx_3, &E_CBx_3, &S_ChB_3, &E_ChB_3},
      {&Label9, &S_CBx_4, &E_CBx_4, &S_ChB_4, &E_ChB_4},
      {&Label20, &S_CBx_5, &E_CBx_5, &S_ChB_5, &E_ChB_5},
      {&Label19, &S_CBx_6, &E_CBx_6, &S_ChB_6, &E_ChB_6},
      {&Label22, &S_CBx_7, &E_CBx_7, &S_ChB_7, &E_ChB_7},
      {&Label21, &S_CBx_8, &E_CBx_8, &S_ChB_8, &E_ChB_8},
  }};
  // The number labels do not follow the column formula: against x(k) = 56, 132, 208, 284 their
  // offsets are 24, 24, 20 and 20.
  constexpr std::array<int, 4> kNumberLeft = {80, 156, 228, 304};
  for (int c = 1; c <= 8; ++c) {
    // Channels 5 to 8 reuse the columns of 1 to 4 inside GroupBox3. For example, c = 6 gives k = 2
    // and x = 132.
    const int k = (c - 1) % 4 + 1;
    const int x = 56 + 76 * (k - 1);
    const Column& col = columns[static_cast<std::size_t>(c - 1)];
    const std::string digit(1, static_cast<char>('0' + c));
    PlaceLabel(*col.number, kNumberLeft[static_cast<std::size_t>(k - 1)], 16, 7, 13, digit.c_str());
    // Both lists hold "ON" then "OFF" and start disabled. The item index set below selects from
    // this list, so SetItems must come first.
    for (controls::ComboBox* list : {col.startState, col.exitState}) {
      list->SetItems({"ON", "OFF"});
      list->SetEnabled(false);
      list->color = static_cast<std::uint32_t>(controls::SystemColor::Window);
    }
    Place(*col.startState, x, 32, 53, 21);
    // Start controls carry the channel number and exit controls eleven times it. Channel 3 gives
    // tags 3 and 33, so the start tags 1 to 8 never collide with the exit tags 11 to 88.
    col.startState->SetTag(c);
    // By default, index 0 ("ON") is selected for start and index 1 ("OFF") for exit.
    col.startState->SetItemIndex(0);
    // Within each box, column k takes the tab orders 4(k-1) to 4(k-1)+3: column 2 takes 4 to 7, in
    // the order start list, exit list, start box, exit box. GroupBox2 and GroupBox3 each use 0 to
    // 15 again.
    col.startState->tabOrder = 4 * (k - 1);
    Place(*col.exitState, x, 56, 53, 21);
    col.exitState->SetTag(11 * c);
    col.exitState->SetItemIndex(1);
    col.exitState->tabOrder = 4 * (k - 1) + 1;
    // The checkbox starts at x + 52, one pixel inside the 53-pixel-wide list beside it.
    Place(*col.startEnable, x + 52, 34, 21, 17);
    col.startEnable->SetTag(c);
    col.startEnable->tabOrder = 4 * (k - 1) + 2;
    col.startEnable->color = controls::kWhite;
    Place(*col.exitEnable, x + 52, 58, 21, 17);
    col.exitEnable->SetTag(11 * c);
    col.exitEnable->tabOrder = 4 * (k - 1) + 3;
    col.exitEnable->color = controls::kWhite;
  }
  const std::array<std::array<controls::Label*, 3>, 2> rowLabels = {{
      {&Label23, &Label24, &Label25},
      {&Label26, &Label27, &Label28},
  }};
  // Both preset boxes get identical "CH", "Start" and "Exit" row labels at the same positions.
  for (const auto& rows : rowLabels) {
    PlaceLabel(*rows[0], 20, 16, 17, 13, "CH");
    PlaceLabel(*rows[1], 20, 36, 29, 13, "Start");
    PlaceLabel(*rows[2], 20, 60, 21, 13, "Exit");
  }

  // FormCreate enables Timer2 from ExitCB's checked state once the settings have loaded.
  Place(ExitCB, 84, 18, 45, 17);
  ExitCB.SetCaption("Exit");
  ExitCB.tabOrder = 0;
  ExitCB.color = controls::kWhite;
  Place(Memo3, 132, 16, 53, 21);
  Memo3.centered = true;
  Memo3.tabOrder = 1;
  Memo3.color = static_cast<std::uint32_t>(controls::SystemColor::Window);
  Place(ExitUD, 185, 16, 16, 21);
  // The range 1 to 32767 ends at the largest value that fits the int16_t passed to
  // ExitUDChangingEx. It wraps at either end and shows thousands separators. Its starting position
  // of 60 is turned into Timer2's interval by FormCreate through SecondsToInterval.
  ExitUD.min = 1;
  ExitUD.max = 32767;
  ExitUD.wrap = true;
  ExitUD.thousands = true;
  ExitUD.tabOrder = 2;
  ExitUD.InitPosition(60);
  ExitUD.SetAssociate(&Memo3);
  PlaceLabel(Label30, 211, 20, 78, 13, "Seconds later");
}

}  // namespace app
