// Counted words as the person reads them: "1 file", "62 files", never "file(s)".
export function counted(n: number, one: string, many = `${one}s`): string {
  return `${n} ${n === 1 ? one : many}`;
}
