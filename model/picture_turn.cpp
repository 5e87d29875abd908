/*
 * Reads the display matrix stored as side data on one stream and turns its angle into a whole
 * number of quarter turns, so a preview can turn its pictures as the conversion will.
 */
#include "model/picture_turn.h"

#include <cmath>
#include <cstring>

#include "media/options/autorotate.h"
#include "media/support/entry_tables.h"

namespace kino::app {

int QuarterTurns(const TCustomDecoder& decoder, int streamIndex) {
  const AVFormatContext* file = decoder.FileHandle();
  if (!file || streamIndex < 0 || streamIndex >= static_cast<int>(file->nb_streams)) return 0;
  size_t size = 0;
  const std::uint8_t* data =
      av::av_stream_get_side_data(file->streams[streamIndex], AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!data || size < 9 * sizeof(std::int32_t)) return 0;
  std::int32_t matrix[9];
  std::memcpy(matrix, data, sizeof matrix);
  const double turn = DisplayMatrixTurn(matrix);
  // Rounds to the nearest quarter and keeps it only when the angle lies within one degree of it:
  // 270.5 gives 3, while 45 rounds to 1 quarter but lies 45 degrees away from it, so 0.
  const double quarters = std::round(turn / 90);
  if (std::fabs(turn - quarters * 90) > 1.0) return 0;  // as the conversion: not turned
  return static_cast<int>(quarters) % 4;
}

}  // namespace kino::app
