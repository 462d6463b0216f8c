// The brand block shared by the access, setup and recovery screens and the terminal header.

export function BrandHeader({ subtitle, className }: { subtitle: string; className?: string }) {
  return (
    <div className={className ? `terminal-brand ${className}` : 'terminal-brand'}>
      <img src="/brand/tavrin-signature-dark.png" alt="TAVRIN" />
      <small>{subtitle}</small>
    </div>
  );
}
