// This module of the brain kit's Node engine is not written yet. The morvik engine carries the kit
// and answers its commands natively in the meantime.
process.stderr.write("tools/brain/brain-adopt.mjs is not written yet; run `morvik brain adopt` instead.\n");
process.exit(3);
