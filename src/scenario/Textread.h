// Text documents (the words of a scene entry, one record per character, up
// to the end mark '#'), and the text stops: how far the text is shown, and
// whether it waits at a '@' mark or at the end mark.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

struct StFile;
namespace gdi {
struct DC;
}

struct DocChar {
    COLORREF crColor;  // always white; not consulted by the drawing
    char szCh[4];      // one byte, or the two bytes of a CP949 character, NUL-terminated
    DocChar* pNext;
};

struct Doc {
    DocChar* pChHead;  // NULL while empty
    Doc* pNext;
};

extern Doc* pDocHead;

// Requires that no document is loaded. FALSE after a reported failure (no
// document is then loaded).
BOOL LoadDoc(const char* szFile);
BOOL NewDoc();             // appends an empty Doc; FALSE when memory is exhausted
BOOL ReadDoc(StFile* pf);  // TRUE at the end mark '#'
// Appends to the first Doc's characters; FALSE when memory is exhausted.
BOOL AddDocChar(COLORREF crColor, const char* szCh);
void FreeDocs();
void FreeDocChars(Doc* pDoc);

// Text stops.
extern int nTextPos;    // index of the mark the text stands at; the characters before it show
extern BOOL bTextStop;  // the text waits at a mark
extern BOOL bTextEnd;   // that mark is the end mark
// Requires bTextStop FALSE; moves on to the next '@' or '#'. Nothing happens
// without a document.
void NextTextStop();
void SetTextStop(BOOL b);
BOOL GetTextStop();
void SetTextEnd(BOOL b);
BOOL GetTextEnd();

// The text box: the characters before nTextPos laid out in lines and pages
// and drawn onto the back buffer every frame.
int DrawDocText();  // requires GS_PLAYING with a text; returns 0
void DrawTextLine(int nColumn, int nLine, const char* szText);
void ClearTextBox(DWORD dwColor);
// How the text box pages a document's characters (each as the document
// holds it), by the rule DrawDocText draws with: anPage[i] is the page the
// i-th character is drawn on (pages count the clearings of the box from 0;
// -1 for an '@', which is never drawn), anPageAfter[i] the page the box
// shows once the i-th character is laid out. A character drawn on another
// page than the one shown at its piece's stop is wiped in the frame that
// draws it, before any frame shows it.
struct TextPaging {
    std::vector<int> anPage, anPageAfter;
};
void PageText(const std::vector<std::string>& asCh, TextPaging& paging);
