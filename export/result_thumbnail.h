// result_thumbnail.h - the thumbnail of the result on show: what the host's output
// buffer holds after the last rendering, made into the globals' 88 x 88 picture.
#pragma once

struct FilterGlobals;

// The centred square of the host's output rectangle, resampled into the thumbnail
// buffer (the placeholder first). Nothing happens without a buffer or without output
// data; the recorded thumbnail size is left as it is.
void MakeResultThumbnail(FilterGlobals* g);
