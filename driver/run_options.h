// What the host's options ask of a run, handed from main to the conversion run.
#pragma once

namespace driver {

struct RunOptions {
  bool dry_run = false;    // list what a run would convert, touch nothing
  bool recursive = false;  // search the subdirectories of each word's directory too
};

}  // namespace driver
