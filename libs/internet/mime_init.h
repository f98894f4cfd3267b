#pragma once

// Makes the MIME machinery ready. Call it any number of times from any
// thread; the first call does the work. Every operation of the library
// calls it too, so forgetting it is harmless.
void mimeInitialize();
