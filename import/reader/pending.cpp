// Block readers and passes that the reader dispatches to but that are not written yet. Each
// reader announces its block as unread (as an unknown block) and succeeds, so that a file is
// still walked to its end. Whoever writes one deletes it here.
#include "import/host/scene.h"
#include "import/reader/reader.h"

