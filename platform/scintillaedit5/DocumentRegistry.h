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

}  // namespace zscintilla
