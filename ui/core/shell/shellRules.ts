// Rules of the terminal shell's header.

/** The operator's displayed name: its first letter in upper case, then the name. */
export function operatorInitial(name: string | null | undefined): string {
  return (name ?? '').charAt(0).toLocaleUpperCase('pt-BR');
}
