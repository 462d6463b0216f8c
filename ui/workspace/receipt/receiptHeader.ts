// The header of the receipts the terminal prints itself: the company, the business unit and the terminal as
// the terminal's configuration names them, and the operator of the open cash session. The ERP's data gives
// the terminal no company CNPJ and no unit address, so those stay on the fiscal receipt the ERP renders.
export interface HeaderSource {
  configuration?: { companyName?: string | null; businessUnitName?: string | null; terminalName?: string | null } | null;
  operatorName?: string | null;
}

export function receiptHeader({ configuration, operatorName }: HeaderSource): string[] {
  const present = (text: string | null | undefined) => (text ?? '').trim();
  return [
    present(configuration?.companyName),
    present(configuration?.businessUnitName),
    present(configuration?.terminalName) && `Terminal: ${present(configuration?.terminalName)}`,
    present(operatorName) && `Operador: ${present(operatorName)}`,
  ].filter(Boolean);
}
