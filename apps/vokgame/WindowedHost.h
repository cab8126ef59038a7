// The game as players run it: the client shell's window and loop.
//
//     vokgame [d-INI] [m-IP:PORT] [--drive-road]
//     vokgame vokgame://IP:PORT
//
// --drive-road walks the network road with what a launcher handed over
// (RoadDriver.h): into the game and out again through the game's logout.
// VOK_BOXES=stderr sends message boxes to stderr instead of the screen.
#pragma once

int RunWindowed(int argc, char** argv);
