// The open-codec registers of a task: one for output streams whose encoder is open, one for
// input streams whose decoder is open. Every operation on every task's registers takes one
// process-wide lock, because codecs are closed from more than one thread (the task's thread,
// the termination path). A stream is in a register exactly while its codec is open, so closing
// through the register closes each codec once.
#pragma once

#include <mutex>
#include <vector>

namespace kino {

struct TInputStream;
struct TOutputStream;

// The lock shared by the registers of all tasks.
std::mutex& CodecRegisterLock();

class TEncoderRegister {
 public:
  TEncoderRegister() = default;
  TEncoderRegister(const TEncoderRegister&) = delete;
  TEncoderRegister& operator=(const TEncoderRegister&) = delete;

  void Register(TOutputStream* ost);
  void Unregister(TOutputStream* ost);
  // For each stream: releases the pass statistics input, closes the encoder, marks the stream
  // is_avcodec_closed; then the register is empty.
  void CloseAll() noexcept;
  // Closes one stream's encoder (the same steps) and unregisters it.
  void Close(TOutputStream* ost) noexcept;
  bool Contains(const TOutputStream* ost) const;
  int Count() const;

 private:
  std::vector<TOutputStream*> FList;  // the most recent first
};

class TDecoderRegister {
 public:
  TDecoderRegister() = default;
  TDecoderRegister(const TDecoderRegister&) = delete;
  TDecoderRegister& operator=(const TDecoderRegister&) = delete;

  void Register(TInputStream* ist);
  void Unregister(TInputStream* ist);
  void CloseAll() noexcept;
  void Close(TInputStream* ist) noexcept;
  bool Contains(const TInputStream* ist) const;
  int Count() const;

 private:
  std::vector<TInputStream*> FList;
};

}  // namespace kino
