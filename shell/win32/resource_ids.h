#pragma once
// Ids of the program's resources, shared by kelvo.rc and the code.

// The toolbar images, in image order (KELVO_TOOLBAR_IMAGE_BASE + index).
#define KELVO_TOOLBAR_IMAGE_BASE 200
