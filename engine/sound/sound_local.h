// The local header of sound: the decoders and the conversion behind the
// sound handles, shared by its own files.
#pragma once

#include "sound/codec.h"
#include "sound/converter.h"
#include "sound/decoders.h"
#include "sound/sound.h"
#include "sound/sound_format.h"
