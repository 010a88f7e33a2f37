// What a program run on the simulator brings beyond its entry: its name in
// the simulator's texts, and the card and system it runs on when the
// command line names none. A program that sets nothing runs in the folder
// it was started in, with the desktop's own absolute paths.
#pragma once

#include <string>

namespace ksim {

struct ProgramDefaults {
    // In the usage line and the window's title; empty: argv[0]'s file name.
    std::string name;
    // What the usage text says runs ("the korvalen launcher"); empty: the name.
    std::string what;
    // What the card holds for this program, said under --card; may be empty.
    std::string card_holds;
    // Without --card: a copy of this card, afresh at every run (see
    // card.h); empty: the folder the program was started in.
    std::string demo_card;
    // Without --system: this folder, described by system_note; empty: none.
    std::string system;
    std::string system_note;
    // Said under the exit statuses; may be empty.
    std::string status_note;
};

// Sets the defaults; called before main (by a static object's constructor
// in the program), once.
void set_program_defaults(const ProgramDefaults &defaults);

const ProgramDefaults &program_defaults();

}  // namespace ksim
