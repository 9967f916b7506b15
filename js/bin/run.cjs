// Runs one of the four programs, built in one WebAssembly module with Node's
// own files (dist/programs.cjs): its command line, bytes, messages and exit
// status are the program's, the invocation name the one given.
"use strict";
module.exports = function run(name) {
  require("../dist/programs.cjs")({ thisProgram: name, arguments: process.argv.slice(2) });
};
