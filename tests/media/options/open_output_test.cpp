// Opening output files: stream mapping and automatic selection, time limits, attachments,
// metadata and chapters, joins, failures and their cleanup.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/media/options/task_fixture.h"

namespace kino::test {
namespace {

class OpenOutputTest : public TaskTest {
 protected:
  // Paths inside the fixture's temporary folder.
  std::string Out(const std::string& name) { return dir.file(name); }
  // The input stream index each output stream of the task comes from.
  std::vector<int> Sources() {
    std::vector<int> sources;
    for (const auto& ost : task->Foutput_streams) sources.push_back(ost->source_index);
    return sources;
  }
  static std::string Tag(const AVDictionary* dict, const char* key) {
    const AVDictionaryEntry* e = av::av_dict_get(dict, key, nullptr, 0);
    return e ? e->value : "<none>";
  }

  TempDir dir;
};

TEST_F(OpenOutputTest, AutomaticChoiceTakesTheLargestPictureAndTheMostChannels) {
  task->OpenInput(MediaFile("multi.mkv"));  // 640x480, 1280x720, 2 and 6 channels, subtitles
  ASSERT_EQ(task->AddOutput(Out("out.mkv")), 0) << task->LastErrMsg();
  // The 1280x720 video (1) beats the 640x480 one (0), the 6-channel audio (3) beats the 2-channel
  // one (2), and the only subtitle stream (4) is taken.
  EXPECT_EQ(Sources(), (std::vector<int>{1, 3, 4}));
  const TOutputFile& of = *task->Foutput_files[0];
  // As the first output file its streams start at index 0, and with no -t or -ss it has no limit
  // and no start.
  EXPECT_EQ(of.ost_index, 0);
  EXPECT_EQ(of.recording_time, INT64_MAX);
  EXPECT_EQ(of.start_time, AV_NOPTS_VALUE);
  EXPECT_EQ(task->Finput_streams[0]->discard, 1);  // not chosen
  EXPECT_EQ(task->Finput_streams[1]->discard, 0);
  // The output context shares the task's write interrupt callback.
  EXPECT_EQ(task->OutputContext(0)->interrupt_callback.callback,
            task->FWriteCallback.callback);
  EXPECT_FALSE(std::filesystem::exists(Out("out.mkv")));  // made when the task starts
}

TEST_F(OpenOutputTest, EqualPicturesAndChannelCountsKeepTheEarlierStream) {
  task->OpenInput(MediaFile("h264_aac.mp4"));
  task->OpenInput(MediaFile("h264_aac.mp4"));
  ASSERT_EQ(task->AddOutput(Out("out.mp4")), 0) << task->LastErrMsg();
  // Both inputs tie on picture size and channel count, so every stream comes from the first input.
  EXPECT_EQ(Sources(), (std::vector<int>{0, 1}));
}

TEST_F(OpenOutputTest, TypesSwitchedOffAreNotChosen) {
  task->OpenInput(MediaFile("multi.mkv"));
  ASSERT_EQ(task->AddOutput(Out("out.mkv"), "-vn -sn"), 0) << task->LastErrMsg();
  // -vn -sn leaves only the best audio.
  EXPECT_EQ(Sources(), (std::vector<int>{3}));
  // A format without a default subtitle codec takes subtitles only when a codec is named.
  ASSERT_EQ(task->AddOutput(Out("out.mp4"), "-vn -an -c:s mov_text"), 1);
  EXPECT_EQ(Sources(), (std::vector<int>{3, 4}));
}

TEST_F(OpenOutputTest, AttachedPictureCountsAsTheSmallestPicture) {
  task->OpenInput(MediaFile("cover.mp3"));     // audio, 640x480 attached picture
  task->OpenInput(MediaFile("h264_aac.mp4"));  // 320x240 video, audio
  ASSERT_EQ(task->AddOutput(Out("out.mkv")), 0) << task->LastErrMsg();
  // Input 0 has a 640x480 attached picture and input 1 a 320x240 video (stream 2), and the smaller
  // real video is chosen.
  EXPECT_EQ(Sources()[0], 2);
}

TEST_F(OpenOutputTest, FormatThatTakesAttachedPicturesTakesOnlyThem) {
  task->OpenInput(MediaFile("h264_aac.mp4"));
  task->OpenInput(MediaFile("cover.mp3"));
  ASSERT_EQ(task->AddOutput(Out("out.mp3")), 0) << task->LastErrMsg();
  // For mp3 the attached picture (3) is taken in place of the video (0), with audio from stream 1.
  EXPECT_EQ(Sources(), (std::vector<int>{3, 1}));
}

TEST_F(OpenOutputTest, AttachedPictureIsChosenWhenNothingElseIsThere) {
  task->OpenInput(MediaFile("cover.mp3"));
  ASSERT_EQ(task->AddOutput(Out("out.mkv")), 0) << task->LastErrMsg();
  // With no real video, the attached picture (1) comes first, then the audio (0).
  EXPECT_EQ(Sources(), (std::vector<int>{1, 0}));
}

TEST_F(OpenOutputTest, NegativeMapRemovesEntries) {
  task->OpenInput(MediaFile("multi.mkv"));
  ASSERT_EQ(task->AddOutput(Out("out.mkv"), "-map 0 -map -0:a"), 0) << task->LastErrMsg();
  // -map 0 takes all five streams, and -map -0:a then removes both audio streams, 2 and 3.
  EXPECT_EQ(Sources(), (std::vector<int>{0, 1, 4}));
}

TEST_F(OpenOutputTest, NegativeMapAloneMatchesNothing) {
  task->OpenInput(MediaFile("multi.mkv"));
  // A negative map with nothing mapped before it selects no stream, so the output is refused.
  EXPECT_EQ(task->OutputError(Out("out.mkv"), "-map -0:a"),
            "Stream map \"-0:a\" matches no streams.");
  EXPECT_TRUE(task->Foutput_files.empty());
  EXPECT_FALSE(std::filesystem::exists(Out("out.mkv")));
}

TEST_F(OpenOutputTest, SyncPartOfAMapIsFollowed) {
  task->OpenInput(MediaFile("multi.mkv"));     // streams 0-4
  task->OpenInput(MediaFile("h264_aac.mp4"));  // streams 5 (video), 6 (audio)
  // 0:v picks streams 0 and 1, and the part after the comma makes stream 6, the second input's
  // audio, their sync stream.
  ASSERT_EQ(task->AddOutput(Out("out.mkv"), "-map 0:v,1:a"), 0) << task->LastErrMsg();
  EXPECT_EQ(Sources(), (std::vector<int>{0, 1}));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(task->Ost(i).sync_ist, task->Finput_streams[6].get());
}

TEST_F(OpenOutputTest, MapOfAStreamFollowsItself) {
  task->OpenInput(MediaFile("multi.mkv"));
  ASSERT_EQ(task->AddOutput(Out("out.mkv"), "-map 0:a:1"), 0) << task->LastErrMsg();
  EXPECT_EQ(Sources(), (std::vector<int>{3}));
  // Without a sync part the mapped stream syncs to itself.
  EXPECT_EQ(task->Ost(0).sync_ist, task->Finput_streams[3].get());
}

TEST_F(OpenOutputTest, UnknownGraphLabelFails) {
  task->OpenInput(MediaFile("multi.mkv"));
  // A label that no graph defines gives -1 and leaves no output record or file.
  EXPECT_EQ(task->AddOutput(Out("out.mkv"), "-map [out]"), -1);
  EXPECT_EQ(task->LastErrMsg(), "Output with label \"out\" does not exist in any defined filter "
                                "graph, or was already used elsewhere.");
  EXPECT_TRUE(task->Foutput_files.empty());
  EXPECT_FALSE(std::filesystem::exists(Out("out.mkv")));
}

TEST_F(OpenOutputTest, UnlabelledGraphOutputTakesThePlaceOfItsType) {
  task->OpenInput(MediaFile("h264_aac.mp4"));
  // The graph's unlabelled video output fills the video place (source -1), so only audio 1 is
  // chosen automatically.
  ASSERT_EQ(task->AddOutput(Out("out.mkv"), "-filter_complex [0:v]scale=160:120"), 0)
      << task->LastErrMsg();
  EXPECT_EQ(Sources(), (std::vector<int>{-1, 1}));
  ASSERT_NE(task->Ost(0).filter, nullptr);
  // The graph output and the output stream point at each other.
  EXPECT_EQ(task->Ost(0).filter->ost, &task->Ost(0));
}

TEST_F(OpenOutputTest, LabelledGraphOutputIsMappedOnce) {
  task->OpenInput(MediaFile("h264_aac.mp4"));
  ASSERT_EQ(task->AddOutput(Out("out.mkv"), "-filter_complex [0:v]scale=160:120[small] "
                                            "-map [small] -map 0:a"), 0)
      << task->LastErrMsg();
  EXPECT_EQ(Sources(), (std::vector<int>{-1, 1}));
  // Once the first output took [small], no other output can map it.
  EXPECT_EQ(task->OutputError(Out("again.mkv"), "-map [small]"),
            "Output with label \"small\" does not exist in any defined filter graph, or was "
            "already used elsewhere.");
}

TEST_F(OpenOutputTest, FailedOutputUnbindsItsGraphOutput) {
  task->OpenInput(MediaFile("h264_aac.mp4"));
  // The invalid metadata specifier fails the output after [small] was bound to it.
  EXPECT_EQ(task->AddOutput(Out("out.mkv"), "-filter_complex [0:v]scale=160:120[small] "
                                            "-map [small] -metadata:p:0 x=y"), -1);
  ASSERT_EQ(task->Ffiltergraphs.size(), 1u);
  // The graph stays, but its output no longer points at the dropped stream.
  EXPECT_EQ(task->Ffiltergraphs[0]->outputs[0]->ost, nullptr);
  EXPECT_TRUE(task->Foutput_streams.empty());
}

TEST_F(OpenOutputTest, TimeLimits) {
  struct Case {
    const char* options;
    std::int64_t recording_time;
    const char* warning;
  };
  const Case cases[] = {
      {"-t 10 -to 20", 10000000, "-t and -to cannot be used together; using -t."},
      {"-ss 5 -to 3", INT64_MAX, "-to value smaller than -ss; ignoring -to."},
      {"-ss 5 -to 20", 15000000, nullptr},
      {"-to 20", 20000000, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // Each case uses a fresh task and a cleared log, so a warning can only come from this case.
    ClearLines();
    TestTask fresh;
    fresh.OpenInput(MediaFile("h264_aac.mp4"));
    ASSERT_EQ(fresh.AddOutput(Out("out.mp4"), c.options), 0) << fresh.LastErrMsg();
    EXPECT_EQ(fresh.Foutput_files[0]->recording_time, c.recording_time);
    if (c.recording_time != INT64_MAX) {
      // A finite limit also becomes the output context's duration and the task's output duration.
      EXPECT_EQ(fresh.OutputContext(0)->duration, c.recording_time);
      EXPECT_EQ(fresh.FOutputDuration, c.recording_time);
    }
    if (c.warning) {
      EXPECT_TRUE(Logged(llWarning, c.warning));
    }
  }
}

TEST_F(OpenOutputTest, MuxPreloadAndDelay) {
  task->OpenInput(MediaFile("h264_aac.mp4"));
  ASSERT_EQ(task->AddOutput(Out("out.mp4")), 0);
  // Without -muxpreload no preload option is passed, and the default max delay is 700000
  // microseconds, 0.7 s.
  EXPECT_EQ(Tag(task->Foutput_files[0]->opts.get(), "preload"), "<none>");
  EXPECT_EQ(task->OutputContext(0)->max_delay, 700000);
  // -muxpreload 0.44 is passed as 440000 microseconds, and -muxdelay 0.25 gives 250000.
  ASSERT_EQ(task->AddOutput(Out("out.mpg"), "-muxpreload 0.44 -muxdelay 0.25"), 1);
  EXPECT_EQ(Tag(task->Foutput_files[1]->opts.get(), "preload"), "440000");
  EXPECT_EQ(task->OutputContext(1)->max_delay, 250000);
}

TEST_F(OpenOutputTest, MetadataIsCopiedAndSet) {
  task->OpenInput(MediaFile("multi.mkv"));
  ASSERT_EQ(task->AddOutput(Out("out.mkv"), "-map 0 -metadata:s:a language=eng -metadata genre=x"), 0)
      << task->LastErrMsg();
  const AVFormatContext* oc = task->OutputContext(0);
  // Global tags come from the input, -metadata adds genre, and creation_time is not copied.
  EXPECT_EQ(Tag(oc->metadata, "title"), "Multi stream fixture");
  EXPECT_EQ(Tag(oc->metadata, "genre"), "x");
  EXPECT_EQ(Tag(oc->metadata, "creation_time"), "<none>");
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Tag(oc->streams[i]->metadata, "language"), i == 2 || i == 3 ? "eng" : "<none>") << i;
  EXPECT_NE(Tag(oc->streams[0]->metadata, "DURATION"), "<none>");  // copied from the source
  // Chapters are copied with their titles.
  ASSERT_EQ(oc->nb_chapters, 2u);
  EXPECT_EQ(Tag(oc->chapters[1]->metadata, "title"), "Chapter two");
}

TEST_F(OpenOutputTest, EmptyMetadataValueDeletesTheKey) {
  task->OpenInput(MediaFile("multi.mkv"));
  ASSERT_EQ(task->AddOutput(Out("out.mkv"), "-metadata title="), 0);
  EXPECT_EQ(Tag(task->OutputContext(0)->metadata, "title"), "<none>");
}

TEST_F(OpenOutputTest, MetadataMapOfNoInputStopsTheCopies) {
  task->OpenInput(MediaFile("multi.mkv"));
  ASSERT_EQ(task->AddOutput(Out("out.mkv"), "-map_metadata -1"), 0) << task->LastErrMsg();
  const AVFormatContext* oc = task->OutputContext(0);
  // -map_metadata -1 stops the default copies of both global and stream tags.
  EXPECT_EQ(av::av_dict_count(oc->metadata), 0);
  for (unsigned i = 0; i < oc->nb_streams; ++i) EXPECT_EQ(av::av_dict_count(oc->streams[i]->metadata), 0);
  ASSERT_EQ(oc->nb_chapters, 2u);  // chapters still come, without their titles
  EXPECT_EQ(av::av_dict_count(oc->chapters[0]->metadata), 0);
}

TEST_F(OpenOutputTest, StreamMetadataMapReachesEveryMatchingStream) {
  task->OpenInput(MediaFile("tags.mkv"));  // audio tagged language=ger
  task->OpenInput(MediaFile("multi.mkv"));
  // Two audio streams come from input 1, and both take their tags from input 0's audio stream.
  ASSERT_EQ(task->AddOutput(Out("out.mkv"), "-map 1:a -map_metadata:s:a 0:s:a"), 0)
      << task->LastErrMsg();
  const AVFormatContext* oc = task->OutputContext(0);
  ASSERT_EQ(oc->nb_streams, 2u);
  for (unsigned i = 0; i < 2; ++i) EXPECT_EQ(Tag(oc->streams[i]->metadata, "language"), "ger");
  EXPECT_EQ(Tag(oc->metadata, "title"), "Tagged");  // global still copied from input 0
}

TEST_F(OpenOutputTest, ChaptersFollowTheOutputWindow) {
  task->OpenInput(MediaFile("multi.mkv"));  // chapters 0-1 s and 1-2 s
  // The window runs from 1.5 s to 11.5 s. Chapter one (0-1 s) ends before it and is dropped, and
  // chapter two (1-2 s) is cut to 1.5-2 s and shifted by 1.5 s, giving 0 to 0.5 s.
  ASSERT_EQ(task->AddOutput(Out("out.mkv"), "-ss 1.5 -t 10"), 0) << task->LastErrMsg();
  const AVFormatContext* oc = task->OutputContext(0);
  ASSERT_EQ(oc->nb_chapters, 1u);
  const AVChapter* chapter = oc->chapters[0];
  EXPECT_EQ(chapter->start, 0);
  EXPECT_EQ(av::av_rescale_q(chapter->end, chapter->time_base, AVRational{1, 1000}), 500);
  EXPECT_EQ(Tag(chapter->metadata, "title"), "Chapter two");
  // -map_chapters -1 copies no chapters.
  ASSERT_EQ(task->AddOutput(Out("none.mkv"), "-map_chapters -1"), 1);
  EXPECT_EQ(task->OutputContext(1)->nb_chapters, 0u);
}

TEST_F(OpenOutputTest, MetadataAndChapterErrors) {
  task->OpenInput(MediaFile("multi.mkv"));
  struct Case {
    const char* options;
    const char* message;
  };
  const Case cases[] = {
      {"-metadata:p:0 x=y", "Invalid metadata specifier p:0."},
      {"-metadata:sx x=y", "Invalid metadata specifier x."},
      {"-metadata:q x=y", "Invalid metadata type q."},
      {"-metadata novalue", "No \"=\" character in metadata string novalue."},
      {"-metadata:c:5 x=y", "Invalid chapter index 5 in metadata specifier."},
      {"-map_metadata 3", "Invalid input file index 3 while processing metadata maps"},
      {"-map_metadata:c:7 0", "Invalid chapter index 7 while processing metadata maps."},
      {"-map_metadata 0:s:d", "Stream specifier d does not match  any streams."},
      {"-map_chapters 4", "Invalid input file index 4 in chapter mapping."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // Each bad specifier or index must fail before any file, record or stream remains.
    EXPECT_EQ(task->OutputError(Out("bad.mkv"), c.options), c.message);
    EXPECT_TRUE(task->Foutput_files.empty());
    EXPECT_TRUE(task->Foutput_streams.empty());
    EXPECT_FALSE(std::filesystem::exists(Out("bad.mkv")));
  }
}

TEST_F(OpenOutputTest, AttachmentCarriesTheFileAndItsName) {
  // A real file in a subfolder and, beside it, a file whose own name contains a backslash.
  std::filesystem::create_directory(dir.path() / "pics");
  const std::string cover = dir.file("pics/cover.jpg");
  std::ofstream(cover, std::ios::binary) << "JPEGDATA";
  // A name in the other folder notation: here one file whose name holds a backslash.
  std::ofstream(dir.file("pics\\back.jpg"), std::ios::binary) << "BACK";
  const std::filesystem::path previous = std::filesystem::current_path();
  // The relative "pics\back.jpg" is resolved against dir, so the current folder is set there for
  // the call and restored before any ASSERT can end the test.
  std::filesystem::current_path(dir.path());
  task->OpenInput(MediaFile("h264_aac.mp4"));
  const int ret = task->AddOutput(Out("out.mkv"), "-attach " + cover + " -attach pics\\back.jpg");
  std::filesystem::current_path(previous);
  ASSERT_EQ(ret, 0) << task->LastErrMsg();
  // Video and audio are chosen automatically, then one stream is added per -attach.
  ASSERT_EQ(task->Foutput_streams.size(), 4u);
  const TOutputStream& ost = task->Ost(2);
  EXPECT_EQ(ost.st->codecpar->codec_type, AVMEDIA_TYPE_ATTACHMENT);
  EXPECT_EQ(ost.source_index, -1);
  // The attachment is neither copied nor encoded and is finished from the start, and its filename
  // is kept whole while the tag holds only the last part.
  EXPECT_EQ(ost.stream_copy, 0);
  EXPECT_EQ(ost.finished, 1);
  EXPECT_EQ(ost.attachment_filename, cover);
  EXPECT_EQ(Tag(ost.st->metadata, "filename"), "cover.jpg");
  // The attachment file's bytes become the stream's extradata.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ost.st->codecpar->extradata),
                        static_cast<size_t>(ost.st->codecpar->extradata_size)),
            "JPEGDATA");
  // A backslash also separates folders when the tag name is cut.
  EXPECT_EQ(Tag(task->Ost(3).st->metadata, "filename"), "back.jpg");
}

TEST_F(OpenOutputTest, AttachmentFailures) {
  task->OpenInput(MediaFile("h264_aac.mp4"));
  const std::string empty = dir.file("empty.bin");
  std::ofstream(empty).close();
  const std::string missing = dir.file("missing.bin");
  EXPECT_EQ(task->OutputError(Out("out.mkv"), "-attach " + missing),
            "Could not open attachment file " + missing + ".");
  // An empty attachment fails: a size of 0 counts as not obtained.
  EXPECT_EQ(task->OutputError(Out("out.mkv"), "-attach " + empty),
            "Could not get size of the attachment " + empty + ".");
  EXPECT_TRUE(task->Foutput_streams.empty());
}

TEST_F(OpenOutputTest, FlagsReachCopiedStreams) {
  task->OpenInput(MediaFile("h264_aac.mp4"));
  ASSERT_EQ(task->AddOutput(Out("out.mkv"), "-c:v copy -flags:v +bitexact"), 0)
      << task->LastErrMsg();
  // The :v flags reach the copied video's context.
  EXPECT_TRUE(task->Ost(0).enc_ctx->flags & AV_CODEC_FLAG_BITEXACT);
  EXPECT_FALSE(task->Ost(1).enc_ctx->flags & AV_CODEC_FLAG_BITEXACT);  // encoded
}

TEST_F(OpenOutputTest, CodecOptionThatIsNotForEncodingFails) {
  task->OpenInput(MediaFile("h264_aac.mp4"));
  const std::string name = Out("out.mp4");
  // A decoding-only option on an output fails, and no file is made.
  EXPECT_EQ(task->AddOutput(name, "-skip_frame nokey"), -1);
  EXPECT_EQ(task->LastErrMsg(), "Codec AVOption skip_frame (skip decoding for the selected "
                                "frames) specified for output file #0 (" + name +
                                    ") is not an encoding option.");
  EXPECT_TRUE(task->Foutput_files.empty());
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_F(OpenOutputTest, EncodingOptionNobodyUsedIsAWarning) {
  task->OpenInput(MediaFile("audio.wav"));
  // -g is unused by the wav output and only warns, and -timecode raises no unused-option warning
  // of its own.
  ASSERT_EQ(task->AddOutput(Out("out.wav"), "-g 10 -timecode 00:00:00:00"), 0);
  EXPECT_TRUE(Logged(llWarning, "Codec AVOption g (set the group of picture (GOP) size) "
                                "specified for output file #0 ("));
  EXPECT_FALSE(Logged("Codec AVOption gop_timecode"));
}

TEST_F(OpenOutputTest, ContainerAndFileFailures) {
  task->OpenInput(MediaFile("h264_aac.mp4"));
  const std::string noFolder = dir.file("no/such/folder/out.mp4");
  const std::string noFormat = Out("out.nosuchext");
  struct Case {
    std::string name, options, message;
  };
  // The -f case and the extension case both end with kInvalidArgument after the name.
  const Case cases[] = {
      {noFolder, "", noFolder + ": No such file or directory"},
      {Out("out.mp4"), "-f nosuchformat", Out("out.mp4") + ": " + kInvalidArgument},
      {noFormat, "", noFormat + ": " + kInvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.options);
    // Each failure returns -1 and keeps no file or stream.
    EXPECT_EQ(task->AddOutput(c.name, c.options), -1);
    EXPECT_EQ(task->LastErrMsg(), c.message);
    EXPECT_TRUE(task->Foutput_files.empty());
    EXPECT_TRUE(task->Foutput_streams.empty());
  }
}

// The file is opened (and so replaced) when the task starts: a failed opening and a task that
// waits leave an existing file as it is.
// Only with -y, and only when the task starts; a file the task found is never removed by it.
TEST_F(OpenOutputTest, ExistingFileIsReplacedOnlyWhenTheTaskStarts) {
  const std::string name = Out("out.mkv");
  std::ofstream(name) << "old contents";
  task->OpenInput(MediaFile("h264_aac.mp4"));
  // A failed AddOutput leaves the 12 bytes of "old contents".
  EXPECT_EQ(task->AddOutput(name, "-metadata:p:0 x=y"), -1);
  EXPECT_EQ(std::filesystem::file_size(name), 12u);
  // -y allows the output, but nothing is written until OpenPendingOutputs.
  ASSERT_EQ(task->AddOutput(name, "-y"), 0);
  EXPECT_EQ(std::filesystem::file_size(name), 12u);
  ASSERT_EQ(task->OpenPendingOutputs(), 0);
  EXPECT_EQ(std::filesystem::file_size(name), 0u);  // opened for writing, nothing written yet
  // Releasing the task keeps a file that existed before, even though it is now empty.
  task.reset();
  EXPECT_TRUE(std::filesystem::exists(name));
}

TEST_F(OpenOutputTest, NewFileIsCreatedWhenTheTaskStartsAndRemovedWhenLeftEmpty) {
  const std::string name = Out("new.mkv");
  task->OpenInput(MediaFile("h264_aac.mp4"));
  // Nothing exists on disk until the task starts.
  ASSERT_EQ(task->AddOutput(name), 0);
  EXPECT_FALSE(std::filesystem::exists(name));
  ASSERT_EQ(task->OpenPendingOutputs(), 0);
  EXPECT_EQ(std::filesystem::file_size(name), 0u);
  task.reset();  // releasing the task removes the output it made that received nothing
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_F(OpenOutputTest, OnlyRegularFilesAreDeleted) {
  const std::string folder = Out("folder.mkv");  // an empty folder has size 0 too
  std::filesystem::create_directory(folder);
  task->OpenInput(MediaFile("h264_aac.mp4"));
  // A folder in the output's place fails the opening and is not removed.
  EXPECT_EQ(task->AddOutput(folder), -1);
  EXPECT_EQ(task->LastErrMsg(), folder + ": Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(OpenOutputTest, JoinMakesOneSetOfStreamsPerInput) {
  task->OpenInput(MediaFile("h264_aac.mp4"));
  task->OpenInput(MediaFile("h264_aac.mp4"));
  // The third argument asks for a join: one set of output streams per input, all in one container.
  ASSERT_EQ(task->AddOutput(Out("out.mkv"), "", true), 0) << task->LastErrMsg();
  EXPECT_TRUE(task->FJoinMode);
  // Two streams per set, and one set per input.
  EXPECT_EQ(task->Fnb_output_streams_join, 2);
  ASSERT_EQ(task->Foutput_files.size(), 2u);
  // The second file record starts at stream 2 and shares the first record's context.
  EXPECT_EQ(task->Foutput_files[1]->ost_index, 2);
  EXPECT_EQ(task->Foutput_files[1]->ctx, task->Foutput_files[0]->ctx);
  EXPECT_EQ(Sources(), (std::vector<int>{0, 1, 2, 3}));
  for (int i = 0; i < 2; ++i) {
    const TOutputStream& copy = task->Ost(i + 2);
    EXPECT_EQ(copy.file_index, 1);
    // The second set reuses the first set's streams and encoder contexts but syncs to input 1's
    // streams, which are no longer discarded.
    EXPECT_EQ(copy.st, task->Ost(i).st);
    EXPECT_EQ(copy.enc_ctx, task->Ost(i).enc_ctx);
    EXPECT_EQ(copy.sync_ist, task->Finput_streams[static_cast<size_t>(i + 2)].get());
    EXPECT_EQ(task->Finput_streams[static_cast<size_t>(i + 2)]->discard, 0);
  }
  // Two copies of the same file make the output duration twice the file's duration.
  EXPECT_EQ(task->FOutputDuration, task->InputContext(0)->duration * 2);
  // A joined output cannot be followed by another output.
  EXPECT_EQ(task->OutputError(Out("second.mkv")), "Cannot join more than one output file.");
  EXPECT_EQ(task->Foutput_files.size(), 2u);
}

TEST_F(OpenOutputTest, JoinFollowsTheMapsOfEachInput) {
  task->OpenInput(MediaFile("multi.mkv"));
  task->OpenInput(MediaFile("h264_aac.mp4"));
  ASSERT_EQ(task->AddOutput(Out("out.mkv"), "-map 0:v:1 -map 0:a:0 -map 1:a -map 1:v", true), 0)
      << task->LastErrMsg();
  // The first set is multi.mkv's 1280x720 video and first audio. The second set is 5 then 6, video
  // then audio like the first set, although its maps name audio first.
  EXPECT_EQ(Sources(), (std::vector<int>{1, 2, 5, 6}));
}

TEST_F(OpenOutputTest, JoinOfInputsWithDifferentStreamsFails) {
  task->OpenInput(MediaFile("multi.mkv"));     // has a subtitle stream
  task->OpenInput(MediaFile("h264_aac.mp4"));  // has none
  // multi.mkv has subtitles and the mp4 has none, so the sets differ and the join fails, leaving
  // join mode off and nothing recorded.
  EXPECT_EQ(task->AddOutput(Out("out.mkv"), "", true), -1);
  EXPECT_EQ(task->LastErrMsg(), "Cannot join files with diffrent steams state");
  EXPECT_FALSE(task->FJoinMode);
  EXPECT_EQ(task->Fnb_output_streams_join, 0);
  EXPECT_TRUE(task->Foutput_files.empty());
  EXPECT_TRUE(task->Foutput_streams.empty());
  EXPECT_FALSE(std::filesystem::exists(Out("out.mkv")));
  // Without the subtitles the same inputs join.
  EXPECT_EQ(task->AddOutput(Out("out.mkv"), "-sn", true), 0) << task->LastErrMsg();
}

TEST_F(OpenOutputTest, JoinWithAnAttachmentNeedsNoSourceForIt) {
  const std::string notes = MediaFile("notes.txt");
  task->OpenInput(MediaFile("h264_aac.mp4"));
  task->OpenInput(MediaFile("h264_aac.mp4"));
  ASSERT_EQ(task->AddOutput(Out("out.mkv"), "-attach " + notes, true), 0) << task->LastErrMsg();
  // The attachment is added to each set, with source -1 each time.
  EXPECT_EQ(Sources(), (std::vector<int>{0, 1, -1, 2, 3, -1}));
}

TEST_F(OpenOutputTest, SecondOutputWithoutJoin) {
  task->OpenInput(MediaFile("h264_aac.mp4"));
  ASSERT_EQ(task->AddOutput(Out("a.mkv")), 0);
  ASSERT_EQ(task->AddOutput(Out("b.mkv"), "-vn"), 1);
  // Without join the second file starts at stream 2 and takes only the audio, from stream 1.
  EXPECT_EQ(task->Foutput_files[1]->ost_index, 2);
  EXPECT_EQ(task->Ost(2).file_index, 1);
  EXPECT_EQ(Sources(), (std::vector<int>{0, 1, 1}));
}

TEST_F(OpenOutputTest, TargetGuessesTheNormFromTheOpenedInput) {
  task->OpenInput(MediaFile("h264_aac.mp4"));  // 25 frames per second
  ASSERT_EQ(task->AddOutput(Out("out.mpg"), "-target dvd"), 0) << task->LastErrMsg();
  // The target norm is guessed from the 25 fps input, and the dvd muxer is used.
  EXPECT_TRUE(Logged(llInfo, "Assuming PAL for target."));
  EXPECT_STREQ(task->OutputContext(0)->oformat->name, "dvd");
}

// Opening the output truncates it: an output that is one of the inputs, however it is spelled
// or linked, is refused before anything is written, and the input keeps every byte.
TEST_F(OpenOutputTest, OutputThatIsAnInputIsRefused) {
  std::filesystem::create_directory(dir.path() / "sub");
  const std::string clip = Out("clip.mp4");
  std::filesystem::copy_file(MediaFile("h264_aac.mp4"), clip);
  const auto size = std::filesystem::file_size(clip);
  std::filesystem::create_symlink(clip, Out("link.mp4"));
  std::filesystem::create_hard_link(clip, Out("hard.mp4"));
  const std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path() / "sub");
  // Absolute, file: prefixed, dot and dot-dot forms, a path relative to sub, a symlink and a hard
  // link all name the clip.
  const std::vector<std::string> spellings = {clip, "file:" + clip, Out("./clip.mp4"),
                                              Out("sub/../clip.mp4"), "../clip.mp4",
                                              "./../clip.mp4", Out("link.mp4"), Out("hard.mp4")};
  for (const std::string& output : spellings) {
    SCOPED_TRACE(output);
    TestTask fresh;
    fresh.OpenInput(clip);
    // The message quotes the output as given and the input as opened, and the clip keeps its size.
    EXPECT_EQ(fresh.OutputError(output, "-c copy"),
              "The output \"" + output + "\" is the same file as the input \"" + clip + "\".");
    EXPECT_TRUE(fresh.Foutput_files.empty());
    EXPECT_EQ(std::filesystem::file_size(clip), size);
  }
  // The input given by a link and the output by its target.
  TestTask linked;
  linked.OpenInput(Out("link.mp4"));
  // An input given by the link and an output given by its target are refused too.
  EXPECT_NE(linked.OutputError(clip, "-c copy"), "");
  // The folder is restored before the checks that follow, and the clip is still whole.
  std::filesystem::current_path(previous);
  EXPECT_EQ(std::filesystem::file_size(clip), size);
  // A second input that is the output is found too; another file is not refused.
  task->OpenInput(MediaFile("h264_aac.mp4"));
  task->OpenInput(clip);
  EXPECT_NE(task->OutputError(clip, "-c copy"), "");
  EXPECT_EQ(task->AddOutput(Out("other.mp4"), "-c copy"), 0) << task->LastErrMsg();
}

}  // namespace
}  // namespace kino::test
