# Read by CTest after the discovered cases are defined. Each of these cases
# starts the ffmpeg program a dozen times or more (encoding its clips and
# tracing them as independent references); every start costs most of a
# second of processor time. Counted as several processors, CTest -j runs
# only a few of them side by side instead of piling them onto busy cores.
set(heavy
  H264Decoder.PackedPicturesMatchFfmpegReference
  H264HeaderParser.GeneratedStreamsMatchFfmpeg
  Mp4Writer.PicturesShownOutOfDecodeOrderKeepTheirTimes
  DecoderTest.PacedDecodingDeliversFfmpegsPicturesOnTheMainQueue)
foreach(name IN LISTS heavy)
  set_tests_properties(${name} PROPERTIES PROCESSORS 4)
endforeach()
