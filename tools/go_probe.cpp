// Puts the Go board behind a line protocol on stdin/stdout, so a test script
// can play the same games on it and on a reference engine:
//   new LINES HANDICAP      a fresh board                -> ok
//   play ROW COLUMN | pass  plays the side to move       -> the result code
//   board                   cells of rows 1..L, columns 1..L, one digit each
//   legal                   every point where the side to move may play, "r,c"
//   ko                      the ko point, "ROW COLUMN"
//   side                    the side to move
//   set ROW COLUMN VALUE    writes a cell without rules  -> ok
//   count RULE              area count: black white winner margin
//   quit
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "game/functions/go/GoBoard.h"

using VokGo::CGoBoard;
using VokGo::SGoHeader;

int main() {
    std::ios::sync_with_stdio(false);
    CGoBoard board;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        std::ostringstream out;
        if (cmd == "new") {
            int lines = 19, handicap = 0;
            in >> lines >> handicap;
            board.Header().Clear();
            board.Header().SetU8(SGoHeader::SIZE_FLAG, lines == 13 ? 1 : 0);
            board.Header().SetU8(SGoHeader::HANDICAP, uint8_t(handicap));
            board.InitBoard();
            out << "ok";
        } else if (cmd == "play") {
            std::string first;
            in >> first;
            if (first == "pass") {
                out << board.PlaceStone(CGoBoard::kPass, CGoBoard::kPass);
            } else {
                int column = 0;
                in >> column;
                out << board.PlaceStone(std::stoi(first), column);
            }
        } else if (cmd == "board") {
            for (int r = 1; r <= board.Lines(); ++r)
                for (int c = 1; c <= board.Lines(); ++c) out << char('0' + board.GetPoint(r, c) % 10);
        } else if (cmd == "legal") {
            bool first = true;
            for (int r = 1; r <= board.Lines(); ++r)
                for (int c = 1; c <= board.Lines(); ++c) {
                    CGoBoard copy = board;
                    if (copy.PlaceStone(r, c) != CGoBoard::PLACE_PLAYED) continue;
                    out << (first ? "" : " ") << r << "," << c;
                    first = false;
                }
        } else if (cmd == "ko") {
            out << board.KoRow() << " " << board.KoColumn();
        } else if (cmd == "side") {
            out << board.Side();
        } else if (cmd == "set") {
            int r = 0, c = 0, v = 0;
            in >> r >> c >> v;
            board.SetPoint(r, c, uint8_t(v));
            out << "ok";
        } else if (cmd == "count") {
            int rule = 0;
            in >> rule;
            uint16_t b = 0, w = 0, win = 0, margin = 0;
            board.CountScore(rule, &b, &w, &win, &margin);
            out << b << " " << w << " " << win << " " << margin;
        } else if (cmd == "quit") {
            break;
        } else {
            out << "?";
        }
        std::cout << out.str() << "\n" << std::flush;
    }
    return 0;
}
