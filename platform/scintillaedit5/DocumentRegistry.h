// Which core documents exist: the handles the library handed out and may be
// given back. A document is live while a view of the library shows it or
// while a caller holds a reference it took through the library.
#pragma once

class QsciScintillaBase;

namespace zscintilla {

void registerView(QsciScintillaBase *view);
void unregisterView(QsciScintillaBase *view);
// A document some live view shows, or one with a reference held by a caller.
bool isLiveDocument(void *pdoc);
// References callers took (create_document, add_ref_document) and give back
// (release_document).
void holdDocument(void *pdoc);
bool isHeldDocument(void *pdoc);
bool releaseHeldDocument(void *pdoc);
// Open undo actions of a document, begun through the library.
int undoDepth(void *pdoc);
void changeUndoDepth(void *pdoc, int by);
// Before a view goes: closes the undo actions left open on its document when
// no other view shows it and no caller holds it (the core's undo record must
// be balanced when the document goes).
void settleUndo(QsciScintillaBase *view);

}  // namespace zscintilla
