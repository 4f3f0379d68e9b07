// The shape of the catalogue: both languages are trees of the same keys; a text is a string, a plantilla a function
// of its values, a lista an ordered list, a registro a list of records, the one patron a regular expression.

export type Forma<T> = T extends string
  ? string
  : T extends RegExp
    ? RegExp
    : T extends (...valores: infer A) => infer R
      ? (...valores: A) => R extends string ? string : R extends readonly string[] ? string[] : R
      : T extends readonly (infer U)[]
        ? readonly Forma<U>[]
        : T extends object
          ? { [K in keyof T]: Forma<T[K]> }
          : T;
