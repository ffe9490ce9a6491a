#pragma once

// The whole window kit in one include: geometry and colours, bitmaps, the frame,
// the stock controls and the editor base. Each header says which thread may call what.

#include "platform/gui/anim_knob.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/bitmap_resources.h"
#include "platform/gui/color.h"
#include "platform/gui/control.h"
#include "platform/gui/draw_context.h"
#include "platform/gui/font.h"
#include "platform/gui/frame.h"
#include "platform/gui/geometry.h"
#include "platform/gui/frame_editor.h"
#include "platform/gui/kick_button.h"
#include "platform/gui/on_off_button.h"
#include "platform/gui/option_menu.h"
#include "platform/gui/text_edit.h"
#include "platform/gui/view.h"
