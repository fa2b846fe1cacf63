// Texts of the window design that look like slips but are its own spelling, byte for
// byte: "Web Contorol" in the Web Control hint, and "ON/OF" in the preset load's message
// (its save says "ON/OFF"). Nobody is to correct them.
#include <string>
#include <vector>

#include "AppFixture.h"

TEST_F(AppTest, IntendedSpellingsStayAsDesigned) {
  app::TForm1& window = Start();
  EXPECT_EQ(window.SpeedButton2.hint, "Web Contorol を開きます");

  // A settings file in a directory that does not exist can be neither read nor written.
  window.IniFileName = "no-such-directory/relaypanel.ini";
  form->Deliver([&] { window.FormShow(); });
  CloseRequest();
  EXPECT_EQ(platform.MessageTexts(),
            (std::vector<std::string>{"Error...ON/OF Read.", "Error...ON/OFF Write."}));
}
