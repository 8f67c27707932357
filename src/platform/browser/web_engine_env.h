// Process settings that the web engine reads once when it starts; they live apart from the engine
// module so that the program can set them before the application object exists without linking it.
#pragma once

namespace torvessa {

// Call in main before the QApplication is created. Keeps whatever flags the environment already
// carries and adds ours once, however often it is called.
void PrepareWebEngineEnvironment();

}  // namespace torvessa
