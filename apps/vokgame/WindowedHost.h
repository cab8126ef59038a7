// The game as players run it: the client shell's window and loop.
//
//     vokgame [d-INI] [m-IP:PORT] [--drive-road | --play SCRIPT] [--screenshot FILE]
//     vokgame vokgame://IP:PORT
//
// --drive-road walks the network road with what a launcher handed over
// (RoadDriver.h): into the game and out again through the game's logout;
// with --screenshot the eighth tick in the game leaves its frame in FILE.
// --play does at the window what SCRIPT says a person does (PlayScript.h):
// texts typed into the game's boxes as characters, keys as the window's key
// messages, "shot" leaving the next frame in FILE; the game's own rules
// walk the road. Each net state is printed; the exit status is 0 when the
// game ended by itself.
//
//     vokgame --web GAMES --core PACKAGES --home URL [--screenshot FILE] FOLDER
//
// starts the game in web mode in its window (the parameters as for
// --headless --web, main.cpp): the loading screen, its caption the loading
// text and progress, until the game's packages are unpacked and loaded
// ("web: the game's data is in"), then the game; the level's resource files
// are fetched as its display asks for them. --screenshot leaves the first
// loading screen in FILE.
// VOK_BOXES=stderr sends message boxes to stderr instead of the screen.
#pragma once

int RunWindowed(int argc, char** argv);
