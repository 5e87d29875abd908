// The records the decoder component hands out. Every field is a copy: nothing points into the
// format context, so a record outlives the file it describes (the picture and wave buffers are the
// exception: they belong to the decoder and stay valid until its next decode call).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "media/support/base_component.h"
#include "media/support/ffmpeg.h"
#include "media/support/picture.h"

namespace kino {

struct TFileStreamInfo {
  std::int64_t StartTime = AV_NOPTS_VALUE;  // microseconds
  std::int64_t Duration = -1;               // microseconds, -1 when unknown
  int BitRate = -1;
  int Year = -1;
  int Track = -1;
  std::string Title, Author, Copyright, Comment, Album, Genre;
};

struct TVideoStreamInfo {
  std::string Language;
  std::string CodecName;
  std::int64_t StartTime = -1;        // stream time base
  std::int64_t StartTimeScaled = -1;  // microseconds
  std::int64_t Duration = -1;         // stream time base
  std::int64_t DurationScaled = -1;   // microseconds
  int BitRate = -1;
  int Height = -1;
  int Width = -1;
  float SampleAspectRatio = -1.0f;
  float DisplayAspectRatio = -1.0f;
  AVRational SAR{0, 1};
  AVRational DAR{0, 1};
  int PixFmt = -1;  // AVPixelFormat
  AVRational FrameRate{0, 1};
};

struct TAudioStreamInfo {
  std::string Language;
  std::string CodecName;
  std::int64_t StartTime = -1;
  std::int64_t StartTimeScaled = -1;
  std::int64_t Duration = -1;
  std::int64_t DurationScaled = -1;
  int BitRate = -1;
  int Channels = -1;
  int SampleRate = -1;
  int SampleFormat = -1;  // AVSampleFormat
};

struct TSubtitleStreamInfo {
  std::string Language;
  std::string CodecName;
};

// A copy of the library's program record; the stream list and the tags are owned copies.
struct TAVProgram {
  int id = -1;
  int flags = -1;
  int discard = -16;  // AVDISCARD_NONE
  std::vector<unsigned> stream_index;
  unsigned nb_stream_indexes = 0;
  std::vector<std::pair<std::string, std::string>> metadata;
  int program_num = -1;
  int pmt_pid = -1;
  int pcr_pid = -1;
  int pmt_version = -1;
  std::int64_t start_time = AV_NOPTS_VALUE;
  std::int64_t end_time = AV_NOPTS_VALUE;
};

// Runs in the main thread when the decoder's TriggerEventInMainThread is on, else in the thread
// that opens the file; that thread waits for it.
using TBeforeFindStreamInfoEvent = std::function<void(TObject* Sender, AVFormatContext* AFormatContext)>;

struct TFrameInfo {
  int PixFmt = -1;  // AVPixelFormat
  int Width = -1;
  int Height = -1;
  bool IsKeyFrame = false;
  bool IsInterlaced = false;
  bool IsTopFieldFirst = false;
  int PictureType = AV_PICTURE_TYPE_NONE;  // AVPictureType
  std::int64_t PTS = AV_NOPTS_VALUE;       // microseconds from the stream start
  std::int64_t OriginalDTS = AV_NOPTS_VALUE;
  std::int64_t OriginalPTS = AV_NOPTS_VALUE;
  int StreamIndex = -1;
  std::int64_t Position = -1;
  bool Ready = false;
  TAVPicture Picture;
  std::uint8_t* Buffer = nullptr;  // owned by the decoder
  int Size = 0;
};

enum TSeekFlag : int { sfBackward = 1, sfByte = 2, sfAny = 4, sfFrame = 8 };
// A set of TSeekFlag bits; the values are the library's seek flags.
using TSeekFlags = int;

struct TWaveInfo {
  int Channels = 0;
  int SampleRate = 0;
  int SampleFormat = AV_SAMPLE_FMT_NONE;
  int BytesPerSample = 0;
  int BytesPerSecond = 0;
  std::int64_t PTS = AV_NOPTS_VALUE;  // microseconds from the stream start
  std::int64_t OriginalDTS = AV_NOPTS_VALUE;
  std::int64_t OriginalPTS = AV_NOPTS_VALUE;
  int StreamIndex = -1;
  bool Ready = false;
  std::uint8_t* Buffer = nullptr;  // owned by the decoder
  int Size = 0;
  std::int64_t Duration = AV_NOPTS_VALUE;  // microseconds
};

enum TDecodeType { dtBoth, dtVideo, dtAudio };
enum TDecodeResult { drVideo, drAudio, drError };

}  // namespace kino
