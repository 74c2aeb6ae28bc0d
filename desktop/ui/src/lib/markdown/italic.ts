// The light readers' italic: a "_" pair not touching a letter, digit or "_"
// outside, whose content starts and ends with a non-space and holds no "_".
export const ITALIC_PAIR = /(^|[^\p{L}\p{N}_])_([^\s_](?:[^_\n]*[^\s_])?)_(?=$|[^\p{L}\p{N}_])/gu;
